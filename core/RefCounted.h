#pragma once
// Shared objects: an atomic reference count after the virtual table. An object starts with
// count 0; its first holder takes the first reference, and the release that drops the count
// from 1 to 0 destroys it on the releasing thread. Held through RefPtr.
#include <atomic>
#include <cstdint>
#include <utility>

namespace VEK {

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() = default;

    // Deletes the object; runs when the last reference goes.
    virtual void Destroy() { delete this; }

    void AddRef() { m_iRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_iRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            Destroy();
    }
    int32_t GetRefCount() const { return m_iRefCount.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_iRefCount{0};
};

} // namespace VEK

// Releases the object *holder points at, when any. The holder is not cleared.
template <class T>
inline void SafeRelease(T** holder)
{
    if (*holder)
        (*holder)->Release();
}

// Holder of one counted reference, or null.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    RefPtr(const RefPtr& o) : RefPtr(o.m_p) {}
    RefPtr(RefPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U>
    RefPtr(const RefPtr<U>& o) : RefPtr(o.Get()) {}
    ~RefPtr() { SafeRelease(&m_p); }

    // The new object gains its reference before the old one is released, so
    // assigning an object to a holder that already holds it is safe.
    RefPtr& operator=(T* p)
    {
        if (p) p->AddRef();
        T* old = m_p;
        m_p = p;
        if (old) old->Release();
        return *this;
    }
    RefPtr& operator=(const RefPtr& o) { return *this = o.m_p; }
    RefPtr& operator=(RefPtr&& o) noexcept
    {
        if (this != &o) {
            T* old = m_p;
            m_p = std::exchange(o.m_p, nullptr);
            if (old) old->Release();
        }
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void Reset() { *this = static_cast<T*>(nullptr); }

private:
    T* m_p = nullptr;
};
