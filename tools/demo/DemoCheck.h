// Reads a demo run folder (requests.jsonl, verdicts.jsonl, collector.jsonl,
// ready.env, run.env) and tells what happened, and after a walk whether it
// did all that it should.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace demo {

class DemoCheck {
 public:
  explicit DemoCheck(std::string runFolder);

  // Requests per endpoint, verdicts, batches and events, as printed.
  std::string summary() const;
  // What the walk missed; empty when every check holds.
  std::vector<std::string> walkProblems() const;
  // What the roles' work of the walk lacks: the employee list paged, sorted
  // and filtered, access assigned, a visitor invited, the registered vehicle
  // found and its owner told, the tenant's complaint closed.
  std::vector<std::string> roleProblems() const;
  // What the collector still lacks of the walk (first open, session, a
  // screen view of every screen walked); empty once it has it all.
  std::vector<std::string> collectorProblems() const;

  // Width and height of a PNG, JPEG, or none.
  static std::optional<std::pair<int, int>> pixelSize(const std::string& bytes);
  static std::optional<std::string> base64Decode(const std::string& text);

 private:
  static std::vector<nlohmann::json> readLines(const std::string& path);
  std::string folder_;
  std::vector<nlohmann::json> requests_;
  std::vector<nlohmann::json> verdicts_;
  std::vector<nlohmann::json> collector_;
  std::map<std::string, std::string> ready_;
  std::map<std::string, std::string> run_;
};

}  // namespace demo
