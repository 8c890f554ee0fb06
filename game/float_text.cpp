/*
 * Writes floats as plain decimal text by taking the shortest scientific digits and placing the
 * decimal point by hand. The debug forms build on the display forms.
 */
#include "game/float_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace game {
namespace {

// The shortest digits that read back to the value, written out in positional
// form: 2147483904.0f shows as "2147483900".
template <class F>
std::string display(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision argument to_chars gives the shortest digits that read back exactly: 1500
    // becomes "1.5e+03".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc{}) return "?";
    std::string_view sci(buf, end - buf);
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    auto e = sci.find('e');
    int exp = std::stoi(std::string(sci.substr(e + 1)));
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // digits = d0 d1 d2 ..., value = d0.d1d2... * 10^exp
    const int point = exp + 1;  // digits before the decimal point
    // 0.0015 is "1.5e-03": digits "15", point -2, so two zeros follow "0.".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 1500 has digits "15" and point 4, so two zeros are appended.
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // 12.5 has digits "125" and point 2, which splits them as "12" and "5".
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

template <class F>
std::string debug(F value) {
    std::string s = display(value);
    // The finite test keeps "NaN" and "inf" from gaining a ".0".
    if (std::isfinite(value) && s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string display_f32(float value) { return display(value); }
std::string display_f64(double value) { return display(value); }
std::string debug_f32(float value) { return debug(value); }
std::string debug_f64(double value) { return debug(value); }

}  // namespace game
