// The purchase records of a 1 MiB store receipt holding 500 in-app purchases
// (the rest is an opaque certificate-like blob, scanned like any other
// bytes). Target: the median read within 40 ms ("target_met" 1 or 0; a miss
// never fails the run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Analytics/Storage/Purchases/APMInAppPurchaseReceipt.h"
#include "bench/Support/BenchIterations.h"
#include "tests/Analytics/Storage/ReceiptWriter.h"

namespace {

constexpr int kRecords = 500;
constexpr size_t kReceiptBytes = 1 << 20;
constexpr double kTargetMillis = 40;

platform::Bytes MakeReceipt() {
  std::vector<receipttest::Purchase> purchases;
  for (int i = 0; i < kRecords; ++i) {
    // Product names repeat every seven records and all share one original transaction, but each
    // has its own transaction and line item number.
    receipttest::Purchase p;
    p.productID = "sub.tier" + std::to_string(i % 7);
    p.transactionID = std::to_string(1000000000000000 + i);
    p.originalTransactionID = "1000000000000000";
    p.purchaseDate = "2026-03-01T12:00:00Z";
    p.originalPurchaseDate = "2026-01-01T12:00:00Z";
    p.expirationDate = "2026-04-01T12:00:00Z";
    p.type = 3;
    p.freeTrial = 0;
    p.introductoryOffer = 0;
    p.webOrderLineItemID = 1000000055555555 + static_cast<uint64_t>(i);
    purchases.push_back(p);
  }
  platform::Bytes receipt = receipttest::Receipt(purchases, "42");
  // The fixed seed yields the same bytes in every run, so timings of different runs concern the
  // same receipt.
  std::mt19937 random(3);
  // Eight bytes are held back for the blob's DER header. A length below 2^20 needs at most five
  // (tag, length marker, three length bytes), so the receipt ends just under 1 MiB. The comparison
  // keeps the unsigned subtraction from wrapping round if the records alone fill the space.
  platform::Bytes blob(kReceiptBytes > receipt.size() + 8 ? kReceiptBytes - receipt.size() - 8 : 0);
  for (uint8_t& byte : blob) byte = static_cast<uint8_t>(random());
  receipttest::Append(receipt, receipttest::Der(0x04, blob));
  return receipt;
}

void BM_ReceiptItemsOfOneMebibyte(benchmark::State& state) {
  const platform::Bytes receipt = MakeReceipt();
  std::vector<double> millis;
  size_t found = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto items = APMPurchaseItemsOfReceipt(receipt);
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // A missing result counts as zero records, which then misses the target.
    found = items ? items->size() : 0;
    benchmark::DoNotOptimize(items);
  }
  std::sort(millis.begin(), millis.end());
  // Needs at least one pass. With 20 passes it takes index 10, the eleventh fastest.
  const double median = millis[millis.size() / 2];
  state.counters["receipt_bytes"] = static_cast<double>(receipt.size());
  state.counters["records"] = static_cast<double>(found);
  state.counters["median_ms"] = median;
  // The record count is part of the target, so a quick read that stops short of 500 records
  // doesn't meet it.
  state.counters["target_met"] = median <= kTargetMillis && found >= kRecords ? 1 : 0;
}

BENCHMARK(BM_ReceiptItemsOfOneMebibyte)->Unit(benchmark::kMillisecond)->Iterations(facility_bench::iterations(20));

}  // namespace
