// Test support: comparing fields of the packed records.
#pragma once

namespace zqtest {

// GoogleTest's EXPECT_EQ binds its arguments to references, and a reference
// to a misaligned field of a packed record is undefined behaviour. Val copies
// the field out first: EXPECT_EQ(Val(msg.PipeError), 0).
template <class T>
constexpr T Val(T v) {
    return v;
}

}  // namespace zqtest
