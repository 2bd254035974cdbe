// A set of message numbers (the 7 bytes of a header's number up to the first
// NUL), each packed into one 64-bit key, in one open-addressed table: about
// 8 to 20 bytes a number, so that every conference of a large run can keep
// its own set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace weld {

class NumberSet {
  public:
    // The key of a number field: its bytes up to the first NUL (at most 7),
    // little-endian, plus one, so that no key is 0 (the empty slot).
    static std::uint64_t key(const std::uint8_t* number) {
        std::uint64_t k = 0;
        for (int i = 0; i < 7 && number[i]; ++i)
            k |= std::uint64_t(number[i]) << (8 * i);
        return k + 1;
    }

    // Adds the key; false when it was there already.
    bool insert(std::uint64_t k) {
        if ((size_ + 1) * 5 > slots_.size() * 4)
            grow();
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = slot_of(k);; i = (i + 1) & mask) {
            if (slots_[i] == k)
                return false;
            if (slots_[i] == 0) {
                slots_[i] = k;
                ++size_;
                return true;
            }
        }
    }
    bool contains(std::uint64_t k) const {
        if (slots_.empty())
            return false;
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = slot_of(k);; i = (i + 1) & mask) {
            if (slots_[i] == k)
                return true;
            if (slots_[i] == 0)
                return false;
        }
    }
    std::size_t size() const { return size_; }
    // Room for `n` numbers in all without a new table on the way.
    void reserve(std::size_t n) {
        while ((n + 1) * 5 > slots_.size() * 4)
            grow();
    }
    // Empties the set and gives its memory back.
    void clear() {
        slots_ = {};
        size_ = 0;
    }

  private:
    std::size_t slot_of(std::uint64_t k) const {
        return std::size_t((k * 0x9E3779B97F4A7C15ULL) >> shift_);
    }
    void grow() {
        std::vector<std::uint64_t> old;
        old.swap(slots_);
        std::size_t n = old.empty() ? 16 : old.size() * 2;
        slots_.assign(n, 0);
        shift_ = 64;
        for (std::size_t s = n; s > 1; s /= 2)
            --shift_;
        size_ = 0;
        for (std::uint64_t k : old)
            if (k)
                insert(k);
    }

    std::vector<std::uint64_t> slots_;  // a power of two in size; 0 is empty
    std::size_t size_ = 0;
    int shift_ = 64;
};

}  // namespace weld
