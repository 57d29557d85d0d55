// The records a demo run's web service keeps, made from the fixture, and
// what its endpoints do with them: the tenant's employees and the access
// each may be given, complaints (the tenants' and the facility staff's task
// list are the same records), registered vehicles and broadcast
// notifications. What a run changes (access, complaints closed, visitors
// invited) lasts for that run. Not thread-safe: the service calls it under
// its lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace demo {

class DemoRecords {
 public:
  static constexpr int kPageSize = 10;

  // today: "dd/MM/yyyy", the day the fixture's task offsets count from.
  DemoRecords(const nlohmann::json& fixture, std::string today);

  // Every handler gets the request's parameters and the reply the fixture
  // gives the endpoint, and returns the reply to send.
  nlohmann::json manageFacility(const nlohmann::json& body, nlohmann::json reply) const;
  nlohmann::json baseAssignAccess(const nlohmann::json& body, nlohmann::json reply) const;
  nlohmann::json assignAccess(const nlohmann::json& body, nlohmann::json reply);
  nlohmann::json inviteVisitor(const nlohmann::json& body, nlohmann::json reply);
  nlohmann::json findVehicle(const nlohmann::json& body, nlohmann::json reply) const;
  nlohmann::json sendNotification(const nlohmann::json& body, nlohmann::json reply);
  nlohmann::json notifications(nlohmann::json reply) const;
  nlohmann::json notificationCount(nlohmann::json reply) const;
  nlohmann::json complainCategory(const nlohmann::json& body, nlohmann::json reply) const;
  // who: the account's fixture entry.
  nlohmann::json complainSave(const nlohmann::json& body, const nlohmann::json& who, nlohmann::json reply);
  nlohmann::json complainCount(nlohmann::json reply) const;
  nlohmann::json complainList(const nlohmann::json& body, nlohmann::json reply) const;
  nlohmann::json myTaskCount(nlohmann::json reply) const;
  nlohmann::json closeComplainList(const nlohmann::json& body, nlohmann::json reply) const;
  nlohmann::json closeComplainGet(const nlohmann::json& body, nlohmann::json reply) const;
  nlohmann::json closeComplainSave(const nlohmann::json& body, nlohmann::json reply);

  // The complaints as stored, oldest first.
  const std::vector<nlohmann::json>& complaints() const { return complaints_; }
  // Entries of page pageNo (from 1) of the list, kPageSize a page.
  static nlohmann::json page(const nlohmann::json& list, long long pageNo);
  // "dd/MM/yyyy" moved by days.
  static std::string dayFrom(const std::string& day, int days);
  // A vehicle number as compared: letters and digits only, upper case.
  static std::string plateKey(const std::string& number);

 private:
  struct Access {
    std::map<std::string, std::vector<std::string>> floors;  // building id -> floor values
    std::map<std::string, std::pair<std::string, std::string>> defaults;  // building id -> up, down
    std::vector<std::string> twoWheelers;
    std::vector<std::string> fourWheelers;
  };
  nlohmann::json* employee(const std::string& id);
  const nlohmann::json* employee(const std::string& id) const;
  void noteAccess(const std::string& id);
  std::string placeName(long long id) const;
  std::string categoryName(long long place, long long category) const;
  // The open complaints the facility staff resolve, narrowed as asked.
  std::vector<const nlohmann::json*> tasks(const nlohmann::json& body) const;
  nlohmann::json* complaint(const std::string& id);

  nlohmann::json fixture_;
  std::string today_;
  std::string tenantId_;
  nlohmann::json employees_;
  std::map<std::string, Access> access_;
  std::vector<nlohmann::json> complaints_;
  std::vector<nlohmann::json> invitations_;
  std::vector<nlohmann::json> notified_;
};

}  // namespace demo
