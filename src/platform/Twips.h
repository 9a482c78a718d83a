#pragma once

#include <QRect>

// Window layouts are drawn in twips (1/1440 inch); at 96 dots per inch a
// pixel is 15 twips.
constexpr int twips(int value) {
    return value / 15;
}

constexpr QRect twipsRect(int left, int top, int width, int height) {
    return {twips(left), twips(top), twips(width), twips(height)};
}
