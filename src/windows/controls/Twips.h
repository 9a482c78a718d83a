#pragma once

#include <QRect>

// Window layouts are drawn in twips (1/1440 inch). They were made for a small
// 8-point system font; with today's larger default fonts, 12 twips to the
// pixel keeps the captions from being cut.
constexpr int twips(int value) {
    return value / 12;
}

constexpr QRect twipsRect(int left, int top, int width, int height) {
    return {twips(left), twips(top), twips(width), twips(height)};
}
