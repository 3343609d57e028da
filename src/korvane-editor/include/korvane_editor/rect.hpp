#pragma once
// An axis-aligned rectangle in UI points (minimum and maximum corner), the
// unit every editor layout and drawing step speaks.

namespace korvane_editor {

struct Rect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;

    float width() const { return max_x - min_x; }
    float height() const { return max_y - min_y; }
    float area() const { return width() * height(); }
    bool contains(float x, float y) const { return x >= min_x && x < max_x && y >= min_y && y < max_y; }
    bool operator==(const Rect&) const = default;
};

}  // namespace korvane_editor
