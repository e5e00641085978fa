#pragma once
#include <memory>
#include <utility>

namespace quillora {

// Frees a C library's object with that library's own function.
template <auto free>
struct FreeWith {
    template <typename T>
    void operator()(T* object) const {
        free(object);
    }
};

// Sole owner of a C library's object: Owned<zip_t, zip_discard> archive(zip_open(...)).
template <typename T, auto free>
using Owned = std::unique_ptr<T, FreeWith<free>>;

// Runs its action when the scope ends, on every way out, unless dismissed first.
template <typename Action>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() {
        if (armed_) action_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    void dismiss() { armed_ = false; }

private:
    Action action_;
    bool armed_ = true;
};

} // namespace quillora
