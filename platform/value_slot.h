// A 16-bit value whose change runs a handler synchronously, before the write
// returns.  Writing the value it already holds does nothing.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class ValueSlot {
 public:
  explicit ValueSlot(std::function<void()> onChange = {}) : onChange_(std::move(onChange)) {}
  int16_t value() const { return value_; }
  void setValue(int16_t v) {
    if (v == value_) return;
    value_ = v;
    if (onChange_) onChange_();
  }
  void setHandler(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  int16_t value_ = 0;
  std::function<void()> onChange_;
};

}  // namespace platform
