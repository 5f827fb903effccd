// qelsysthread.h - a mutex the compiler can check. With clang's -Wthread-safety, state marked
// QEL_GUARDED_BY(mu) may only be touched while mu is held, and a function marked
// QEL_REQUIRES(mu) may only be called with mu held; other compilers ignore the marks.
//
// qelsys::Mutex is a std::mutex with the capability marks; qelsys::MutexLock holds one for a
// scope (and can be unlocked and locked again inside it, as a condition-variable wait does).
// Wait on a qelsys::Mutex with std::condition_variable_any and a MutexLock.
#pragma once

#include <mutex>

#if defined(__clang__)
#define QEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QEL_THREAD_ANNOTATION(x)
#endif

#define QEL_CAPABILITY(x) QEL_THREAD_ANNOTATION(capability(x))
#define QEL_SCOPED_CAPABILITY QEL_THREAD_ANNOTATION(scoped_lockable)
#define QEL_GUARDED_BY(x) QEL_THREAD_ANNOTATION(guarded_by(x))
#define QEL_PT_GUARDED_BY(x) QEL_THREAD_ANNOTATION(pt_guarded_by(x))
#define QEL_REQUIRES(...) QEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QEL_EXCLUDES(...) QEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QEL_ACQUIRE(...) QEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QEL_RELEASE(...) QEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QEL_TRY_ACQUIRE(...) QEL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define QEL_RETURN_CAPABILITY(x) QEL_THREAD_ANNOTATION(lock_returned(x))
#define QEL_NO_THREAD_SAFETY_ANALYSIS QEL_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace qelsys {

class QEL_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() QEL_ACQUIRE() { mu_.lock(); }
  void unlock() QEL_RELEASE() { mu_.unlock(); }
  bool try_lock() QEL_TRY_ACQUIRE(true) { return mu_.try_lock(); }

 private:
  std::mutex mu_;
};

class QEL_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) QEL_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() QEL_RELEASE() {
    if (held_) mu_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // For std::condition_variable_any, and for a stretch that must run without the lock.
  void unlock() QEL_RELEASE() {
    mu_.unlock();
    held_ = false;
  }
  void lock() QEL_ACQUIRE() {
    mu_.lock();
    held_ = true;
  }

 private:
  Mutex& mu_;
  bool held_ = true;
};

}  // namespace qelsys
