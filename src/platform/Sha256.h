#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace quillora {

// SHA-256 over data given in pieces; hex() gives 64 lower-case digits.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    void update(std::string_view bytes);
    std::string hex();
    static std::string hexOf(std::string_view bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillora
