// A set of message numbers (the 7 bytes of a header's number up to the first
// NUL), each packed into one 64-bit key. A number of the usual form (decimal
// digits, then blanks to the end of the field or to a NUL) is kept as a
// 32-bit key: in a sorted list while each comes above all before it (4 to 8
// bytes a number, written in order), otherwise in one open-addressed table,
// about 5 to 10 bytes a number; any other in a second table of 64-bit keys.
// Every conference of a large run can keep its own set.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace weld {

// An open-addressed table of non-zero keys, a power of two in size, at most
// four fifths full.
template <class Key>
class KeyTable {
  public:
    bool insert(Key k) {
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
    bool contains(Key k) const {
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
    // Room for `n` keys, made with one new table at the most.
    void reserve(std::size_t n) {
        std::size_t want = slots_.empty() ? 16 : slots_.size();
        while ((n + 1) * 5 > want * 4)
            want *= 2;
        if (want != slots_.size())
            rehash(want);
    }
    void clear() {
        slots_ = {};
        size_ = 0;
    }

  private:
    std::size_t slot_of(Key k) const {
        return std::size_t((std::uint64_t(k) * 0x9E3779B97F4A7C15ULL) >> shift_);
    }
    void grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }
    void rehash(std::size_t n) {
        std::vector<Key> old;
        old.swap(slots_);
        slots_.assign(n, 0);
        shift_ = 64;
        for (std::size_t s = n; s > 1; s /= 2)
            --shift_;
        size_ = 0;
        for (Key k : old)
            if (k)
                insert(k);
    }

    std::vector<Key> slots_;  // 0 is empty
    std::size_t size_ = 0;
    int shift_ = 64;
};

class NumberSet {
  public:
    // The key of a number field: its bytes up to the first NUL (at most 7),
    // little-endian, plus one, so that no key is 0.
    static std::uint64_t key(const std::uint8_t* number) {
        std::uint64_t k = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // The seven bytes at once (two words of four that share the
            // fourth byte), cut at the first NUL (the eighth, always 0, ends
            // a field without one).
            std::uint32_t low, high;
            std::memcpy(&low, number, 4);
            std::memcpy(&high, number + 3, 4);
            k = low | std::uint64_t(high) << 24;
            const std::uint64_t zero = (k - kOnes) & ~k & kHighBits;
            k &= (std::uint64_t(1) << (std::countr_zero(zero) & ~7)) - 1;
        } else {
            for (int i = 0; i < 7 && number[i]; ++i)
                k |= std::uint64_t(number[i]) << (8 * i);
        }
        return k + 1;
    }

    // Adds the key; false when it was there already.
    bool insert(std::uint64_t k) {
        std::uint32_t small = compact(k);
        if (!small)
            return other_.insert(k);
        // Above all the list holds, it is new: the table holds only keys
        // that came below the list's last.
        if (ascending_.empty() || small > ascending_.back()) {
            ascending_.push_back(small);
            return true;
        }
        if (std::binary_search(ascending_.begin(), ascending_.end(), small))
            return false;
        return compact_.insert(small);
    }
    bool contains(std::uint64_t k) const {
        std::uint32_t small = compact(k);
        if (!small)
            return other_.contains(k);
        return std::binary_search(ascending_.begin(), ascending_.end(), small) ||
               compact_.contains(small);
    }
    std::size_t size() const { return ascending_.size() + compact_.size() + other_.size(); }
    // Room for `n` numbers of the usual form, as they mostly come: rising.
    void reserve(std::size_t n) { ascending_.reserve(n); }
    // Empties the set and gives its memory back.
    void clear() {
        ascending_ = {};
        compact_.clear();
        other_.clear();
    }

    // The 32-bit key of a number of the usual form: its value (below 10^7),
    // its count of blanks after the digits and of digits (1 to 7: "7" and
    // "007" differ), plus one; 0 for any other number. Two keys of that form
    // are equal exactly when their numbers are, and rising numbers of one
    // field width have rising keys.
    static std::uint32_t compact(std::uint64_t k) {
        const std::uint64_t bytes = k - 1;
        // Bit 7 of every byte that is a decimal digit; the digits the
        // number begins with are those below the first byte without it.
        const std::uint64_t low = bytes & ~kHighBits;
        const std::uint64_t digit =
            (low + 0x5050505050505050ULL) & ~(low + 0x4646464646464646ULL) & ~bytes & kHighBits;
        const int digits = std::countr_zero(~digit & kHighBits) / 8;
        if (digits == 0 || digits > 7)
            return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < digits; ++i)
            value = value * 10 + std::uint32_t((bytes >> (8 * i)) & 0x0F);
        // After the digits: blanks, then nothing (the field's end, or its NUL).
        const std::uint64_t rest = bytes >> (8 * digits);
        const int blanks = (std::bit_width(rest) + 7) / 8;
        if (blanks > 0 && rest != 0x2020202020202020ULL >> (64 - 8 * blanks))
            return 0;
        return (value | std::uint32_t(blanks) << 24 | std::uint32_t(digits) << 27) + 1;
    }

  private:
    static constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    static constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    // The keys of the usual form that came each above all before it, in
    // order (a packet's numbers of a conference mostly rise); the others of
    // that form in a table.
    std::vector<std::uint32_t> ascending_;
    KeyTable<std::uint32_t> compact_;
    KeyTable<std::uint64_t> other_;
};

}  // namespace weld
