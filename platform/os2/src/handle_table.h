// A process-wide table of handles to shared objects: the small 32-bit numbers
// the calls hand out (pipes, queues). Lookups return shared ownership, so an
// object closed by one thread stays valid for a thread still using it.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "os2/os2def.h"

namespace os2::detail {

template <class T>
class HandleTable {
public:
    // `tag` is or-ed into every handle (pipes carry theirs so DosRead can tell
    // them from file handles); numbers run within `mask`, never 0.
    explicit HandleTable(ULONG tag = 0, ULONG mask = 0xFFFFFFFFu) : tag_(tag), mask_(mask) {}

    ULONG Add(std::shared_ptr<T> obj) {
        std::lock_guard<std::mutex> g(mu_);
        return AddLocked(std::move(obj));
    }
    // Adds `make()` unless `clash(object)` holds for an object already there.
    template <class Clash, class Make>
    bool AddUnless(Clash clash, Make make, ULONG* handle) {
        std::lock_guard<std::mutex> g(mu_);
        for (auto& entry : items_)
            if (clash(*entry.second)) return false;
        *handle = AddLocked(make());
        return true;
    }
    std::shared_ptr<T> Find(ULONG h) const {
        std::lock_guard<std::mutex> g(mu_);
        auto it = items_.find(h);
        return it == items_.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> Remove(ULONG h) {
        std::lock_guard<std::mutex> g(mu_);
        auto it = items_.find(h);
        if (it == items_.end()) return nullptr;
        auto obj = std::move(it->second);
        items_.erase(it);
        return obj;
    }

private:
    ULONG AddLocked(std::shared_ptr<T> obj) {
        ULONG h;
        do {
            h = tag_ | (next_++ & mask_);
        } while ((h & mask_) == 0 || items_.count(h));
        items_[h] = std::move(obj);
        return h;
    }

    mutable std::mutex mu_;
    std::map<ULONG, std::shared_ptr<T>> items_;
    ULONG next_ = 1;
    const ULONG tag_;
    const ULONG mask_;
};

}  // namespace os2::detail
