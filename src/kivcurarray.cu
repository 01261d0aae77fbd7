#include "rerirazi2/kivcurarray.hpp"

#include <cstdio>
#include <memory>
#include <new>

#include "device_memory.hpp"
#include "rerirazi2/kivcu_cudafunctions.hpp"

namespace vuzodar {
namespace {

using detail::device_alloc;
using detail::to_device;
using detail::to_host;

// Failures do not stop the reconciliation of the other sub-arrays; the first
// one decides the result.
void keep_first(int& result, int code) {
  if (result == curarray_ok) result = code;
}

// A record whose host arrays can be walked: N is not negative and the three
// host arrays exist whenever there is a sub-array.
template <typename T>
bool host_side_valid(const curarray<T>* q) {
  return q != nullptr && q->N >= 0 &&
         (q->N == 0 || (q->Narrays != nullptr && q->hostarrays != nullptr && q->devarrays != nullptr));
}

template <typename T>
bool has_image(const curarray<T>* q) {
  return host_side_valid(q) && q->devptr != nullptr;
}

// Makes a record's device current and, on leave(), restores the caller's.
// When the caller's device cannot be read, no switch takes place, since it
// could not be undone.
class device_switch {
 public:
  explicit device_switch(int device)
      : entered_(cudaGetDevice(&caller_) == cudaSuccess && cudaSetDevice(device) == cudaSuccess) {}
  bool entered() const { return entered_; }
  // Passes `result` through, unless restoring the caller's device fails.
  int leave(int result) {
    if (entered_ && cudaSetDevice(caller_) != cudaSuccess) keep_first(result, curarray_err_device);
    entered_ = false;
    return result;
  }

 private:
  int caller_ = 0;
  bool entered_;
};

// Host scratch copies of the image's device pointer and length arrays.
template <typename T>
struct image_arrays {
  T** devarrays;
  int* Narrays;

  explicit image_arrays(int n) : devarrays(new (std::nothrow) T*[n]), Narrays(new (std::nothrow) int[n]) {}
  ~image_arrays() {
    delete[] devarrays;
    delete[] Narrays;
  }
  image_arrays(const image_arrays&) = delete;
  image_arrays& operator=(const image_arrays&) = delete;

  bool allocated() const { return devarrays != nullptr && Narrays != nullptr; }
  bool read(const curarray<T>& img, int n) {
    const bool pointers = to_host(devarrays, img.devarrays, n);
    const bool lengths = to_host(Narrays, img.Narrays, n);
    return pointers && lengths;
  }
};

// Reads the image into a host temporary. Its pointer fields then hold device
// addresses; the destructor only clears them.
template <typename T>
bool read_image(const curarray<T>* q, curarray<T>& img) {
  return to_host(&img, q->devptr, 1);
}

template <typename T>
int build_on_device(curarray<T>* q, curarray<T>& img, int& touched) {
  const std::size_t n = static_cast<std::size_t>(q->N);
  if (!device_alloc(img.Narrays, n)) return curarray_err_alloc;
  if (!to_device(img.Narrays, q->Narrays, n)) return curarray_err_copy;
  for (int j = 0; j < q->N; ++j) {
    touched = j + 1;
    T*& block = q->devarrays[j];
    if (cudaFree(block) != cudaSuccess) return curarray_err_free;
    block = nullptr;
    const int len = q->Narrays[j];
    if (len <= 0) continue;
    if (!device_alloc(block, static_cast<std::size_t>(len))) return curarray_err_alloc;
    if (!to_device(block, q->hostarrays[j], static_cast<std::size_t>(len))) return curarray_err_copy;
  }
  if (!device_alloc(img.devarrays, n)) return curarray_err_alloc;
  if (!to_device(img.devarrays, q->devarrays, n)) return curarray_err_copy;
  if (!device_alloc(q->devptr, 1)) return curarray_err_alloc;
  if (!to_device(q->devptr, &img, 1)) return curarray_err_copy;
  return curarray_ok;
}

// Releases what build_on_device made: the blocks of the first `touched`
// sub-arrays, the image's two arrays and the image.
template <typename T>
void release_built(curarray<T>* q, curarray<T>& img, int touched) {
  for (int j = 0; j < touched; ++j) {
    cudaFree(q->devarrays[j]);
    q->devarrays[j] = nullptr;
  }
  cudaFree(img.devarrays);
  cudaFree(img.Narrays);
  cudaFree(q->devptr);
  q->devptr = nullptr;
}

template <typename T>
int push_on_device(curarray<T>* q) {
  curarray<T> img;
  if (!read_image(q, img)) return curarray_err_copy;
  if (img.N != q->N) return curarray_err_invalid;
  image_arrays<T> dev(q->N);
  if (!dev.allocated()) return curarray_err_alloc;
  if (!dev.read(img, q->N)) return curarray_err_copy;

  int result = curarray_ok;
  for (int j = 0; j < q->N; ++j) {
    const int len = q->Narrays[j];
    T*& block = q->devarrays[j];
    // A positive length without a block is left by a failed allocation; the
    // next push retries it.
    if (len != dev.Narrays[j] || block != dev.devarrays[j] || (len > 0 && block == nullptr)) {
      if (cudaFree(dev.devarrays[j]) != cudaSuccess) keep_first(result, curarray_err_free);
      block = nullptr;
      if (len > 0 && !device_alloc(block, static_cast<std::size_t>(len)))
        keep_first(result, curarray_err_alloc);
    }
    if (len > 0 && block != nullptr && !to_device(block, q->hostarrays[j], static_cast<std::size_t>(len)))
      keep_first(result, curarray_err_copy);
  }

  img.device = q->device;
  img.devptr = nullptr;
  img.N = q->N;
  img.hostarrays = nullptr;
  const std::size_t n = static_cast<std::size_t>(q->N);
  const bool lengths = to_device(img.Narrays, q->Narrays, n);
  const bool pointers = to_device(img.devarrays, q->devarrays, n);
  const bool image = to_device(q->devptr, &img, 1);
  if (!(lengths && pointers && image)) {
    // The image may still name the blocks released above, or old lengths for
    // the new blocks: a later pull or kernel would use them, and a later push
    // would release them again. The whole device side goes instead.
    keep_first(result, curarray_err_copy);
    release_built(q, img, q->N);
  }
  return result;
}

template <typename T>
int pull_on_device(curarray<T>* q) {
  curarray<T> img;
  const bool image_read = read_image(q, img);
  image_arrays<T> dev(q->N);
  cuda_errortrap("dbg2");
  if (!image_read) return curarray_err_copy;
  if (!dev.allocated()) return curarray_err_alloc;
  if (img.N != q->N) return curarray_err_invalid;
  const bool arrays_read = dev.read(img, q->N);
  cuda_errortrap("dbg3");
  if (!arrays_read) return curarray_err_copy;

  int result = curarray_ok;
  for (int j = 0; j < q->N; ++j) {
    // The image is the authority: a kernel may have replaced the block.
    q->devarrays[j] = dev.devarrays[j];
    const int len = dev.Narrays[j];
    T*& host = q->hostarrays[j];
    if (q->Narrays[j] != len) {
      delete[] host;
      host = nullptr;
      q->Narrays[j] = 0;
      if (len <= 0) continue;
      host = new (std::nothrow) T[len]();  // zeros, should the copy below fail
      if (host == nullptr) {
        keep_first(result, curarray_err_alloc);
        continue;
      }
      q->Narrays[j] = len;
    }
    if (len > 0 && host != nullptr && q->devarrays[j] != nullptr) {
      if (!to_host(host, q->devarrays[j], static_cast<std::size_t>(len)))
        keep_first(result, curarray_err_copy);
      char label[50];
      std::snprintf(label, sizeof label, "%d dbg %d", j, q->Narrays[j]);
      cuda_errortrap(label);
    }
  }
  return result;
}

// Releases the blocks the image names: its own record of what was built,
// for a record whose N changed since (the host arrays may no longer reach
// them). The host's device pointers below both Ns named the same blocks and
// are cleared.
template <typename T>
int release_image_blocks(curarray<T>* q, const curarray<T>& img) {
  if (img.N <= 0) return curarray_ok;
  const std::size_t n = static_cast<std::size_t>(img.N);
  const std::unique_ptr<T*[]> blocks(new (std::nothrow) T*[n]);
  if (blocks == nullptr) return curarray_err_alloc;
  if (!to_host(blocks.get(), img.devarrays, n)) return curarray_err_copy;
  int result = curarray_ok;
  for (std::size_t j = 0; j < n; ++j)
    if (cudaFree(blocks[j]) != cudaSuccess) keep_first(result, curarray_err_free);
  const int cleared = q->devarrays == nullptr ? 0 : (q->N < img.N ? q->N : img.N);
  for (int j = 0; j < cleared; ++j) q->devarrays[j] = nullptr;
  return result;
}

template <typename T>
int delete_on_device(curarray<T>* q) {
  curarray<T> img;
  // Without the image its two arrays cannot be reached: keep everything, so
  // that a later delete can release it.
  if (!read_image(q, img)) return curarray_err_copy;
  int result = curarray_ok;
  if (img.N != q->N) {
    // Nothing is released unless the image's blocks can be: a later delete
    // can then still reach them.
    result = release_image_blocks(q, img);
    if (result == curarray_err_alloc || result == curarray_err_copy) return result;
  } else if (q->devarrays != nullptr) {
    for (int j = 0; j < q->N; ++j) {
      if (q->devarrays[j] == nullptr) continue;
      if (cudaFree(q->devarrays[j]) != cudaSuccess) keep_first(result, curarray_err_free);
      q->devarrays[j] = nullptr;
    }
  }
  if (cudaFree(img.devarrays) != cudaSuccess) keep_first(result, curarray_err_free);
  if (cudaFree(img.Narrays) != cudaSuccess) keep_first(result, curarray_err_free);
  if (cudaFree(q->devptr) != cudaSuccess) keep_first(result, curarray_err_free);
  q->device = -1;
  q->devptr = nullptr;
  return result;
}

}  // namespace

template <typename T>
void curarray<T>::resize_array(int index, int n) {
  if (index < 0 || index >= N || n < 0 || Narrays == nullptr || hostarrays == nullptr) return;
  const int old = Narrays[index];
  if (n == old) return;
  T* fresh = nullptr;
  if (n > 0) {
    fresh = new (std::nothrow) T[n]();
    if (fresh == nullptr) return;
    const int kept = hostarrays[index] == nullptr || old <= 0 ? 0 : (old < n ? old : n);
    for (int k = 0; k < kept; ++k) fresh[k] = hostarrays[index][k];
  }
  delete[] hostarrays[index];
  hostarrays[index] = fresh;
  Narrays[index] = n;
}

template <typename T>
int curarray_device_new(curarray<T>* q) {
  if (!host_side_valid(q)) return curarray_err_invalid;
  if (q->devptr != nullptr) {
    const int deleted = curarray_device_delete(q);
    if (deleted != curarray_ok) return deleted;
  }
  int device = 0;
  if (cudaGetDevice(&device) != cudaSuccess) return curarray_err_device;
  q->device = device;

  curarray<T> img;
  img.device = device;
  img.N = q->N;
  int touched = 0;
  const int result = build_on_device(q, img, touched);
  if (result != curarray_ok) release_built(q, img, touched);
  return result;
}

template <typename T>
int curarray_push(curarray<T>* q) {
  if (!has_image(q)) return curarray_err_invalid;
  device_switch on(q->device);
  const int result = on.entered() ? push_on_device(q) : curarray_err_device;
  cuda_errortrap("curarray_push cuda error:");
  return on.leave(result);
}

template <typename T>
int curarray_pull(curarray<T>* q) {
  if (!has_image(q)) return curarray_err_invalid;
  device_switch on(q->device);
  cuda_errortrap("dbg1");
  const int result = on.entered() ? pull_on_device(q) : curarray_err_device;
  return on.leave(result);
}

template <typename T>
int curarray_device_delete(curarray<T>* q) {
  if (q == nullptr) return curarray_err_invalid;
  if (q->devptr == nullptr) return curarray_ok;
  device_switch on(q->device);
  const int result = on.entered() ? delete_on_device(q) : curarray_err_device;
  return on.leave(result);
}

VUZODAR_KERNEL void test_kivcurarray1_kf1(curarray<int>* img) {
  // The self-test launches even when building the image failed.
  if (img == nullptr) return;
  const int N = img->N;
  const int S = static_cast<int>(blockDim.x * gridDim.x);
  for (int j = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); j < N;) {
    int* block = img->devarrays[j];
    const int L = img->Narrays[j];
    if (block != nullptr)
      for (int k = 0; k < L; ++k) block[k] = k;
    if (S >= N - j) break;  // j + S would pass N, or overflow
    j += S;
  }
}

namespace {

constexpr int selftest_subarrays = 100;

// The self-test's record on `device`: N empty sub-arrays, or NULL when host
// memory runs out.
curarray<int>* new_selftest_record(int device, int N) {
  auto* q = new (std::nothrow) curarray<int>;
  if (q == nullptr) return nullptr;
  q->device = device;
  q->N = N;
  q->Narrays = new (std::nothrow) int[N]();
  q->hostarrays = new (std::nothrow) int*[N]();
  q->devarrays = new (std::nothrow) int*[N]();
  if (q->Narrays == nullptr || q->hostarrays == nullptr || q->devarrays == nullptr) {
    delete[] q->Narrays;
    delete[] q->hostarrays;
    delete[] q->devarrays;
    delete q;
    return nullptr;
  }
  return q;
}

// Releases the device side on the record's device, then the host side.
void release_selftest_record(curarray<int>* q) {
  device_switch on(q->device);
  if (q->devptr != nullptr) curarray_device_delete(q);
  q->device = -1;
  for (int j = 0; j < q->N; ++j) {
    delete[] q->hostarrays[j];
    q->hostarrays[j] = nullptr;
    q->devarrays[j] = nullptr;
    q->Narrays[j] = 0;
  }
  delete[] q->Narrays;
  delete[] q->hostarrays;
  delete[] q->devarrays;
  delete q;
  on.leave(curarray_ok);
}

void print_sizes(const curarray<int>* q) {
  for (int j = 0; j < 5; ++j) std::printf("array[%d], size %d\n", j, q->Narrays[j]);
}

}  // namespace

void test_kivcurarray1() {
  std::printf("test_kivcurarray1:\n");
  int device = -1;
  cudaGetDevice(&device);
  curarray<int>* q = new_selftest_record(device, selftest_subarrays);
  if (q == nullptr) {
    detail::report_failure("test_kivcurarray1: %s\n", "out of host memory");
    return;
  }

  curarray_device_new(q);
  const cudaError_t err = cudaGetLastError();
  if (err != cudaSuccess) detail::report_failure("debug error trap 1: %s\n", cudaGetErrorString(err));

  for (int j = 0; j < q->N; ++j) q->resize_array(j, 5);
  curarray_push(q);
  curarray_pull(q);
  cuda_errortrap("debug: error trap 2");
  print_sizes(q);

  for (int j = 0; j < q->N; ++j) {
    q->resize_array(j, j % 5);
    cuda_errortrap("debug: error trap resize2");
  }
  curarray_push(q);
  curarray_pull(q);

  // The blocking copies of the next pull wait for the kernel.
  launch(test_kivcurarray1_kf1, 128, 1, q->devptr);
  cuda_errortrap("debug: error trap kf1");
  curarray_pull(q);
  cuda_errortrap("debug: error trap pull2");
  print_sizes(q);

  release_selftest_record(q);
  cuda_errortrap("debug: error trap 3");
}

template struct curarray<int>;
template struct curarray<float>;
template struct curarray<double>;

template int curarray_device_new<int>(curarray<int>*);
template int curarray_device_new<float>(curarray<float>*);
template int curarray_device_new<double>(curarray<double>*);
template int curarray_push<int>(curarray<int>*);
template int curarray_push<float>(curarray<float>*);
template int curarray_push<double>(curarray<double>*);
template int curarray_pull<int>(curarray<int>*);
template int curarray_pull<float>(curarray<float>*);
template int curarray_pull<double>(curarray<double>*);
template int curarray_device_delete<int>(curarray<int>*);
template int curarray_device_delete<float>(curarray<float>*);
template int curarray_device_delete<double>(curarray<double>*);

}  // namespace vuzodar
