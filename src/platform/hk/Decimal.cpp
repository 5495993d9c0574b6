#include "platform/hk/Decimal.h"

#include "platform/hk/Number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace hk {

namespace {

__extension__ typedef unsigned __int128 U128;

// An unsigned integer of 512 bits (about 154 decimal digits), enough to hold every exact
// intermediate result before it is rounded to 38 digits: a product of two 38-digit
// significands, a sum aligned over 79 digits, or a scaled dividend of 77 digits.
class Wide {
public:
    static constexpr int limbCount = 16;
    static constexpr int maxPow10 = 154;

    Wide() = default;
    static Wide of(U128 v) {
        Wide w;
        for (int i = 0; i < 4; ++i) {
            w.limbs_[i] = static_cast<std::uint32_t>(v);
            v >>= 32;
        }
        return w;
    }

    bool isZero() const {
        return std::all_of(limbs_.begin(), limbs_.end(), [](std::uint32_t l) { return l == 0; });
    }
    bool fitsU128() const {
        return std::all_of(limbs_.begin() + 4, limbs_.end(), [](std::uint32_t l) { return l == 0; });
    }
    U128 toU128() const {
        U128 v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 32) | limbs_[i];
        return v;
    }
    bool isOdd() const { return (limbs_[0] & 1u) != 0; }

    void mulSmall(std::uint32_t m) {
        std::uint64_t carry = 0;
        for (auto& l : limbs_) {
            std::uint64_t t = std::uint64_t(l) * m + carry;
            l = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
    }
    void addSmall(std::uint32_t a) {
        std::uint64_t carry = a;
        for (auto& l : limbs_) {
            if (carry == 0) break;
            std::uint64_t t = std::uint64_t(l) + carry;
            l = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
    }
    // Divides in place and returns the remainder.
    std::uint32_t divSmall(std::uint32_t d) {
        std::uint64_t rem = 0;
        for (int i = limbCount - 1; i >= 0; --i) {
            std::uint64_t cur = (rem << 32) | limbs_[i];
            limbs_[i] = static_cast<std::uint32_t>(cur / d);
            rem = cur % d;
        }
        return static_cast<std::uint32_t>(rem);
    }
    void add(const Wide& o) {
        std::uint64_t carry = 0;
        for (int i = 0; i < limbCount; ++i) {
            std::uint64_t t = std::uint64_t(limbs_[i]) + o.limbs_[i] + carry;
            limbs_[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
    }
    // Requires *this >= o.
    void sub(const Wide& o) {
        std::int64_t borrow = 0;
        for (int i = 0; i < limbCount; ++i) {
            std::int64_t t = std::int64_t(limbs_[i]) - o.limbs_[i] - borrow;
            borrow = t < 0 ? 1 : 0;
            limbs_[i] = static_cast<std::uint32_t>(t + (borrow << 32));
        }
    }
    static Wide mul(const Wide& a, const Wide& b) {
        Wide r;
        for (int i = 0; i < limbCount; ++i) {
            if (a.limbs_[i] == 0) continue;
            std::uint64_t carry = 0;
            for (int j = 0; i + j < limbCount; ++j) {
                std::uint64_t t = std::uint64_t(a.limbs_[i]) * b.limbs_[j] + r.limbs_[i + j] + carry;
                r.limbs_[i + j] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
        }
        return r;
    }
    int bitLength() const {
        for (int i = limbCount - 1; i >= 0; --i) {
            if (limbs_[i] != 0) return i * 32 + (32 - __builtin_clz(limbs_[i]));
        }
        return 0;
    }
    bool bit(int n) const { return (limbs_[n / 32] >> (n % 32)) & 1u; }
    void setBit(int n) { limbs_[n / 32] |= 1u << (n % 32); }

    friend std::strong_ordering operator<=>(const Wide& a, const Wide& b) {
        for (int i = limbCount - 1; i >= 0; --i) {
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
        }
        return std::strong_ordering::equal;
    }

private:
    std::array<std::uint32_t, limbCount> limbs_{};
};

const std::array<Wide, Wide::maxPow10 + 1>& powersOfTen() {
    static const auto table = [] {
        std::array<Wide, Wide::maxPow10 + 1> t;
        t[0] = Wide::of(1);
        for (int i = 1; i <= Wide::maxPow10; ++i) {
            t[i] = t[i - 1];
            t[i].mulSmall(10);
        }
        return t;
    }();
    return table;
}

constexpr U128 pow10U128(int n) {
    U128 v = 1;
    for (int i = 0; i < n; ++i) v *= 10;
    return v;
}
constexpr U128 maxMagnitude = pow10U128(Decimal::maxDigits) - 1;  // 38 nines

int digitCount(const Wide& w) {
    if (w.isZero()) return 0;
    int t = (w.bitLength() * 1233) >> 12;  // floor(log10(2) * bits), at most one too small
    return (t <= Wide::maxPow10 && w >= powersOfTen()[t]) ? t + 1 : t;
}

int digitCount(U128 v) {
    int n = 0;
    while (v != 0) {
        v /= 10;
        ++n;
    }
    return n;
}

void mulPow10(Wide& w, std::int64_t n) {
    for (; n >= 9; n -= 9) w.mulSmall(1000000000u);
    static constexpr std::uint32_t small[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    if (n > 0) w.mulSmall(small[n]);
}

// What a division by 10^n threw away: its first digit and whether anything after it was non-zero.
struct Dropped {
    int firstDigit = 0;
    bool sticky = false;
    bool any() const { return firstDigit != 0 || sticky; }
};

// Divides w by 10^n in place (n >= 1) and reports the dropped digits.
Dropped dropDigits(Wide& w, std::int64_t n) {
    Dropped d;
    if (n > digitCount(w)) {  // the first dropped digit is a leading zero
        d.sticky = !w.isZero();
        w = Wide();
        return d;
    }
    std::int64_t rest = n - 1;
    for (; rest >= 9; rest -= 9) d.sticky |= w.divSmall(1000000000u) != 0;
    static constexpr std::uint32_t small[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    if (rest > 0) d.sticky |= w.divSmall(small[rest]) != 0;
    d.firstDigit = static_cast<int>(w.divSmall(10));
    return d;
}

bool roundsAway(Decimal::RoundingMode mode, bool negative, const Dropped& d, bool quotientOdd) {
    switch (mode) {
    case Decimal::RoundingMode::plain:
        return d.firstDigit >= 5;
    case Decimal::RoundingMode::bankers:
        return d.firstDigit > 5 || (d.firstDigit == 5 && (d.sticky || quotientOdd));
    case Decimal::RoundingMode::down:
        return negative && d.any();
    case Decimal::RoundingMode::up:
        return !negative && d.any();
    }
    return false;
}

// A decimal's fields in canonical form.
struct Parts {
    bool negative = false;
    U128 magnitude = 0;
    int exponent = 0;
};

// Turns an exact value (-1)^negative x magnitude x 10^exponent into canonical fields:
// rounded to 38 digits (and at minExponent) in the plain mode, trailing zeros moved into
// the exponent, saturated above maxExponent.
Parts canonical(bool negative, Wide magnitude, std::int64_t exponent, const Dropped& earlier = {}) {
    if (magnitude.isZero() && !earlier.any()) return {};
    std::int64_t drop = std::max<std::int64_t>({digitCount(magnitude) - Decimal::maxDigits,
                                                std::int64_t(Decimal::minExponent) - exponent, 0});
    if (drop > 0) {
        Dropped d = dropDigits(magnitude, drop);
        d.sticky |= earlier.any();
        exponent += drop;
        if (roundsAway(Decimal::RoundingMode::plain, negative, d, magnitude.isOdd())) magnitude.addSmall(1);
    } else if (roundsAway(Decimal::RoundingMode::plain, negative, earlier, magnitude.isOdd())) {
        magnitude.addSmall(1);
    }
    if (magnitude.isZero()) return {};
    U128 m = magnitude.toU128();  // at most 38 digits, or exactly 10^38 after a carry
    if (m > maxMagnitude) {
        m /= 10;
        ++exponent;
    }
    while (m % 10 == 0 && exponent < Decimal::maxExponent) {
        m /= 10;
        ++exponent;
    }
    while (exponent > Decimal::maxExponent && m <= maxMagnitude / 10) {
        m *= 10;
        --exponent;
    }
    if (exponent > Decimal::maxExponent) {
        m = maxMagnitude;
        exponent = Decimal::maxExponent;
    }
    return {negative, m, static_cast<int>(exponent)};
}

// Position of the most significant digit: value is in [10^p, 10^(p+1)).
std::int64_t topDigit(U128 magnitude, int exponent) { return std::int64_t(exponent) + digitCount(magnitude) - 1; }

}  // namespace

// Gives the helpers above access to the fields without widening the public interface.
class DecimalAccess {
public:
    static Decimal build(const Parts& p) {
        Decimal d;
        d.negative_ = p.negative;
        d.magnitude_ = p.magnitude;
        d.exponent_ = p.exponent;
        return d;
    }
    static Parts parts(const Decimal& d) { return {d.negative_, d.magnitude_, d.exponent_}; }
};

Decimal Decimal::make(bool negative, Magnitude magnitude, int exponent) {
    return DecimalAccess::build(canonical(negative, Wide::of(magnitude), exponent));
}

Decimal::Decimal(std::int64_t significand, int exponent) {
    std::uint64_t m = significand < 0 ? 0 - static_cast<std::uint64_t>(significand) : static_cast<std::uint64_t>(significand);
    *this = make(significand < 0, m, exponent);
}

Decimal Decimal::fromInt(std::int64_t v) { return Decimal(v, 0); }

Decimal Decimal::fromUnsigned(std::uint64_t v) { return make(false, v, 0); }

Decimal Decimal::fromDouble(double v) {
    if (std::isnan(v)) return Decimal();
    if (std::isinf(v)) return make(v < 0, maxMagnitude, maxExponent);
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);  // shortest round-trip form
    if (ec != std::errc()) return Decimal();
    return parse(std::string_view(buf, static_cast<std::size_t>(end - buf))).value_or(Decimal());
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    // Keeps the first 39 significant digits (one beyond what fits, to round on) and
    // remembers whether any later digit was non-zero.
    Wide magnitude;
    int kept = 0;
    std::int64_t exponent = 0;
    Dropped beyond;
    bool anyDigit = false, seenPoint = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        anyDigit = true;
        int digit = c - '0';
        if (kept == 0 && digit == 0) {
            if (seenPoint) --exponent;
            continue;
        }
        if (kept < maxDigits) {
            magnitude.mulSmall(10);
            magnitude.addSmall(static_cast<std::uint32_t>(digit));
            ++kept;
            if (seenPoint) --exponent;
        } else {
            if (kept == maxDigits) beyond.firstDigit = digit;
            else beyond.sticky |= digit != 0;
            ++kept;
            if (!seenPoint) ++exponent;
        }
    }
    if (!anyDigit) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        if (i == text.size()) return std::nullopt;
        std::int64_t e = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            e = std::min<std::int64_t>(e * 10 + (text[i] - '0'), 1'000'000'000);  // far beyond any range
        }
        exponent += expNegative ? -e : e;
    }
    if (i != text.size()) return std::nullopt;
    // A value with digits beyond the 38th is rounded on them; the later ones only break ties.
    if (beyond.any()) {
        Wide scaled = magnitude;
        scaled.mulSmall(10);
        scaled.addSmall(static_cast<std::uint32_t>(beyond.firstDigit));
        return DecimalAccess::build(canonical(negative, scaled, exponent - 1, Dropped{0, beyond.sticky}));
    }
    return DecimalAccess::build(canonical(negative, magnitude, exponent));
}

Decimal Decimal::operator+(const Decimal& other) const {
    if (other.isZero()) return *this;
    if (isZero()) return other;
    Parts a = DecimalAccess::parts(*this), b = DecimalAccess::parts(other);
    if (topDigit(a.magnitude, a.exponent) < topDigit(b.magnitude, b.exponent)) std::swap(a, b);
    // b is the smaller in size. If it lies wholly below the 40th digit of a, it moves the exact
    // sum by less than a tenth of a unit in a's last place (even when a is a power of ten and
    // the difference has one digit fewer), so the sum rounds back to a. Otherwise the aligned
    // operands need at most 79 digits.
    if (topDigit(a.magnitude, a.exponent) - topDigit(b.magnitude, b.exponent) >= 40) return DecimalAccess::build(a);

    std::int64_t e = std::min(a.exponent, b.exponent);
    Wide ma = Wide::of(a.magnitude), mb = Wide::of(b.magnitude);
    mulPow10(ma, a.exponent - e);
    mulPow10(mb, b.exponent - e);
    if (a.negative == b.negative) {
        ma.add(mb);
        return DecimalAccess::build(canonical(a.negative, ma, e));
    }
    if (ma >= mb) {
        ma.sub(mb);
        return DecimalAccess::build(canonical(a.negative, ma, e));
    }
    mb.sub(ma);
    return DecimalAccess::build(canonical(b.negative, mb, e));
}

Decimal Decimal::operator-(const Decimal& other) const { return *this + (-other); }

Decimal Decimal::operator*(const Decimal& other) const {
    if (isZero() || other.isZero()) return Decimal();
    Wide product = Wide::mul(Wide::of(magnitude_), Wide::of(other.magnitude_));
    return DecimalAccess::build(canonical(negative_ != other.negative_, product, std::int64_t(exponent_) + other.exponent_));
}

Decimal Decimal::operator-() const {
    Decimal d = *this;
    if (!d.isZero()) d.negative_ = !d.negative_;
    return d;
}

std::optional<Decimal> Decimal::dividedBy(const Decimal& divisor) const {
    if (divisor.isZero()) return std::nullopt;
    if (isZero()) return Decimal();
    // Scales the dividend so that the quotient has at least 39 digits, then rounds it.
    int k = maxDigits + 1 - digitCount(magnitude_) + digitCount(divisor.magnitude_);
    Wide dividend = Wide::of(magnitude_);
    mulPow10(dividend, k);
    // Bitwise long division; the remainder stays below the divisor (< 2^127).
    const U128 d = divisor.magnitude_;
    Wide quotient;
    U128 remainder = 0;
    for (int bit = dividend.bitLength() - 1; bit >= 0; --bit) {
        remainder = (remainder << 1) | (dividend.bit(bit) ? 1 : 0);
        if (remainder >= d) {
            remainder -= d;
            quotient.setBit(bit);
        }
    }
    return DecimalAccess::build(canonical(negative_ != divisor.negative_, quotient,
                                          std::int64_t(exponent_) - divisor.exponent_ - k, Dropped{0, remainder != 0}));
}

Decimal Decimal::rounded(int scale, RoundingMode mode) const {
    std::int64_t target = -std::int64_t(scale);  // the exponent of the last digit kept
    if (isZero() || exponent_ >= target) return *this;
    Wide m = Wide::of(magnitude_);
    Dropped d = dropDigits(m, target - exponent_);
    if (roundsAway(mode, negative_, d, m.isOdd())) m.addSmall(1);
    return DecimalAccess::build(canonical(negative_, m, target));
}

bool Decimal::isZero() const { return magnitude_ == 0; }

bool Decimal::isNegative() const { return negative_ && magnitude_ != 0; }

bool Decimal::operator==(const Decimal& other) const {
    // Canonical form: equal values have equal fields.
    return magnitude_ == other.magnitude_ && exponent_ == other.exponent_ && negative_ == other.negative_;
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
    if (isZero() && other.isZero()) return std::strong_ordering::equal;
    bool an = isNegative(), bn = other.isNegative();
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    // Same sign: compare magnitudes, then flip for negatives.
    std::strong_ordering byMagnitude = std::strong_ordering::equal;
    if (isZero() || other.isZero()) {
        byMagnitude = isZero() ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
        std::int64_t ta = topDigit(magnitude_, exponent_), tb = topDigit(other.magnitude_, other.exponent_);
        if (ta != tb) {
            byMagnitude = ta <=> tb;
        } else {
            // Same leading position: align to the same number of digits (both fit in 38).
            U128 ma = magnitude_, mb = other.magnitude_;
            for (int e = exponent_; e > other.exponent_; --e) ma *= 10;
            for (int e = other.exponent_; e > exponent_; --e) mb *= 10;
            byMagnitude = ma <=> mb;
        }
    }
    if (an) return 0 <=> byMagnitude;
    return byMagnitude;
}

namespace {

// Scientific text "<digits>e<exponent>", which the standard library reads with correct rounding.
std::string scientificText(const Parts& p) {
    std::string s = p.negative ? "-" : "";
    char buf[48];
    U128 m = p.magnitude;
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + int(m % 10));
        m /= 10;
    } while (m != 0);
    while (n > 0) s.push_back(buf[--n]);
    s += 'e';
    s += std::to_string(p.exponent);
    return s;
}

template <class F>
F toBinary(const Parts& p) {
    if (p.magnitude == 0) return F(0);
    std::string s = scientificText(p);
    F value{};
    auto ec = std::from_chars(s.data(), s.data() + s.size(), value).ec;
    if (ec == std::errc::result_out_of_range) {
        bool overflow = topDigit(p.magnitude, p.exponent) > 0;
        F magnitude = overflow ? std::numeric_limits<F>::infinity() : F(0);
        return p.negative ? -magnitude : magnitude;
    }
    return value;
}

}  // namespace

double Decimal::toDouble() const { return toBinary<double>(DecimalAccess::parts(*this)); }

float Decimal::toFloat() const { return toBinary<float>(DecimalAccess::parts(*this)); }

Number Decimal::toNumber() const {
    if (exponent_ >= 0) {
        // Whole: in range when magnitude x 10^exponent <= 2^63 (- 1 for positives).
        U128 limit = U128(1) << 63;
        if (!negative_) limit -= 1;
        U128 m = magnitude_;
        bool fits = m <= limit;
        for (int e = 0; fits && e < exponent_; ++e) {
            m *= 10;
            fits = m <= limit;
        }
        if (fits) {
            std::int64_t v = negative_ ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(m)) : static_cast<std::int64_t>(m);
            return Number::fromInt(v);
        }
    }
    return Number::fromDouble(toDouble());
}

std::string Decimal::toString() const {
    if (isZero()) return "0";
    std::string digits;
    U128 m = magnitude_;
    while (m != 0) {
        digits.push_back(static_cast<char>('0' + int(m % 10)));
        m /= 10;
    }
    std::reverse(digits.begin(), digits.end());
    std::string s = negative_ ? "-" : "";
    if (exponent_ >= 0) {
        s += digits;
        s.append(static_cast<std::size_t>(exponent_), '0');
        return s;
    }
    std::size_t fraction = static_cast<std::size_t>(-std::int64_t(exponent_));
    if (fraction >= digits.size()) {
        s += "0.";
        s.append(fraction - digits.size(), '0');
        s += digits;
    } else {
        s += digits.substr(0, digits.size() - fraction);
        s += '.';
        s += digits.substr(digits.size() - fraction);
    }
    return s;
}

}  // namespace hk
