// Several host threads calling the buffer routines and the containers at once,
// each on its own buffers and records: every thread gets the results it gets
// alone, sees only its own last error and injected faults, and finds its own
// current device restored after every operation that switches devices.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "array_test_support.hpp"
#include "curarray_record.hpp"
#include "rerirazi2/kivcuarray.hpp"
#include "rerirazi2/kivcuarray_dops.hpp"
#include "rerirazi2/kivcurarray.hpp"
#include "standin_support.hpp"
#include "test_support.hpp"

namespace standin = vuzodar::standin;
using rerirazi2_test::bits_of;
using rerirazi2_test::capture_stdout;
using rerirazi2_test::contents_t;
using rerirazi2_test::curarray_record;
using rerirazi2_test::device_buffer;
using standin::call;

namespace {

constexpr int workers = 6;

// Lets every thread reach the same point before any goes on.
class rendezvous {
 public:
  explicit rendezvous(int n) : left_(n) {}
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(m_);
    if (--left_ == 0) {
      open_.notify_all();
      return;
    }
    open_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable open_;
  int left_;
};

using rerirazi2_test::current_device;

// What one thread computes, everything compared bit for bit.
struct results {
  std::vector<std::uint32_t> fill;
  int seed = 0;
  std::uint32_t sum = 0, min = 0, max = 0, refilled_sum = 0;
  std::vector<float> image;
  contents_t<int> ragged, image_contents;
  std::vector<int> devices_seen;  // the caller's device after each switching operation
  cudaError_t last_error = cudaSuccess;
  bool operator==(const results& o) const {
    return fill == o.fill && seed == o.seed && sum == o.sum && min == o.min && max == o.max &&
           refilled_sum == o.refilled_sum && image == o.image && ragged == o.ragged &&
           image_contents == o.image_contents && devices_seen == o.devices_seen && last_error == o.last_error;
  }
};

// The error each thread leaves pending at the end, distinct from its neighbours'.
cudaError_t own_error(int t) {
  switch (t % 3) {
    case 0: return cudaSetDevice(100 + t);                                     // invalid device
    case 1: return cudaMemcpy(nullptr, &t, sizeof t, cudaMemcpyHostToDevice);  // invalid argument
    default: return cudaSuccess;
  }
}

// Thread t's work: it lives on device t % 2 and keeps its ragged array on the
// other device. Thread 1 arms a launch fault before summing, so its sum
// prints the error line and gives 0 for it alone. `meet` is called where all
// threads line up before reading their last error.
results work(int t, const std::function<void()>& meet) {
  results r;
  const int own = t % 2, other = 1 - own;
  EXPECT_EQ(cudaSetDevice(own), cudaSuccess);
  const int N = 20000 + 1777 * t;

  device_buffer<float> d(static_cast<std::size_t>(N), 0.0f);
  r.seed = 100 + t;
  vuzodar::dbuff_rand_dpr32n(d.get(), N, &r.seed, 3 + t, 64);
  for (const float v : d.read()) r.fill.push_back(bits_of<std::uint32_t>(v));
  if (t == 1) standin::fail_nth(call::launch, 1);
  r.sum = bits_of<std::uint32_t>(vuzodar::dbuff_sum(d.get(), N));
  float lo = 0.0f, hi = 0.0f;
  vuzodar::dbuff_minmax(d.get(), N, &lo, &hi);
  r.min = bits_of<std::uint32_t>(lo);
  r.max = bits_of<std::uint32_t>(hi);
  vuzodar::dbuff_setall(d.get(), N, static_cast<float>(t + 1), 2 + t, 128);
  r.refilled_sum = bits_of<std::uint32_t>(vuzodar::dbuff_sum(d.get(), N));

  vuzodar::cuarray<float> host;
  host.resize(50 + t);
  for (int i = 0; i < host.length; ++i) host.data[i] = static_cast<float>(t * 1000 + i);
  vuzodar::cuarray<float>* image = nullptr;
  EXPECT_EQ(host._device_send_overwrite(&image), 1);
  vuzodar::cuarray<float> back;
  EXPECT_EQ(cudaMemcpy(&back, image, sizeof back, cudaMemcpyDeviceToHost), cudaSuccess);
  r.image.resize(static_cast<std::size_t>(back.length));
  EXPECT_EQ(cudaMemcpy(r.image.data(), back.data, r.image.size() * sizeof(float), cudaMemcpyDeviceToHost),
            cudaSuccess);
  back.data = nullptr;  // a device address
  back.length = 0;
  host._device_free(&image);

  contents_t<int> contents(static_cast<std::size_t>(3 + t));
  for (std::size_t j = 0; j < contents.size(); ++j)
    for (std::size_t k = 0; k < j + static_cast<std::size_t>(t); ++k)
      contents[j].push_back(t * 100 + static_cast<int>(j * 10 + k));
  {
    curarray_record<int> q(contents);
    EXPECT_EQ(cudaSetDevice(other), cudaSuccess);
    EXPECT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
    EXPECT_EQ(cudaSetDevice(own), cudaSuccess);
    for (int j = 0; j < q->N; j += 2) q->resize_array(j, j + 2);
    EXPECT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_ok);
    r.devices_seen.push_back(current_device());
    q->resize_array(1, 0);
    EXPECT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_ok);  // the device gives sub-array 1 back
    r.devices_seen.push_back(current_device());
    r.ragged = q.host();
    r.image_contents = rerirazi2_test::read_image(q.get()).contents;
    EXPECT_EQ(vuzodar::curarray_device_delete(q.get()), vuzodar::curarray_ok);
    r.devices_seen.push_back(current_device());
  }

  const cudaError_t mine = own_error(t);
  meet();
  r.last_error = cudaGetLastError();
  EXPECT_EQ(r.last_error, mine) << "thread " << t;
  standin::clear_faults();
  cudaSetDevice(0);
  return r;
}

class Concurrency : public rerirazi2_test::StandinTest {};

TEST_F(Concurrency, ThreadsGetTheirOwnResultsErrorsAndDevices) {
  const std::string sum_failed = "kivcu::dbuff_sum error: " + rerirazi2_test::error_text::failed + "\n";
  std::vector<results> alone(workers);
  std::string printed = capture_stdout([&] {
    for (int t = 0; t < workers; ++t) alone[static_cast<std::size_t>(t)] = work(t, [] {});
  });
  EXPECT_EQ(printed, sum_failed);  // thread 1's fault, on its own sum only
  EXPECT_EQ(alone[1].sum, 0u);

  std::vector<results> together(workers);
  rendezvous all(workers);
  printed = capture_stdout([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < workers; ++t)
      threads.emplace_back(
          [&, t] { together[static_cast<std::size_t>(t)] = work(t, [&] { all.arrive_and_wait(); }); });
    for (std::thread& th : threads) th.join();
  });
  EXPECT_EQ(printed, sum_failed);
  for (int t = 0; t < workers; ++t) {
    EXPECT_TRUE(together[static_cast<std::size_t>(t)] == alone[static_cast<std::size_t>(t)])
        << "thread " << t;
    EXPECT_EQ(alone[static_cast<std::size_t>(t)].devices_seen, std::vector<int>(3, t % 2)) << "thread " << t;
  }
  // The main thread's own state was not touched by the workers.
  EXPECT_EQ(current_device(), 0);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

}  // namespace
