/*
 * Turns SVG-style path text into polylines and strokes them on a 24-unit grid scaled to a
 * rectangle. parse_path splits the text at each letter and feeds the command and its numbers to
 * PathBuilder. PathBuilder keeps the pen, the subpath's start and the last curve control, and
 * flattens curves and arcs into points. parsed keeps each result per thread by its path text, so
 * an icon is read once. draw_icon scales the points and draws each subpath as a polyline, or as a
 * dot when it has no length.
 */
#include "ui/kit/icons.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <unordered_map>

namespace vantor::ui::icons {
namespace {

// Only ASCII letters count here: they mark where one command ends and the next begins.
bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

ImVec2 operator+(ImVec2 a, ImVec2 b) {
  return {a.x + b.x, a.y + b.y};
}
ImVec2 operator-(ImVec2 a, ImVec2 b) {
  return {a.x - b.x, a.y - b.y};
}
ImVec2 operator*(ImVec2 a, float s) {
  return {a.x * s, a.y * s};
}

class PathBuilder {
 public:
  void command(char letter, const std::vector<float>& n) {
    // A lower-case letter makes each group's points relative to the pen, which is read afresh for
    // each group; so "l1 0 1 0" draws two unit steps.
    const bool relative = letter >= 'a';
    const char op = static_cast<char>(relative ? letter - 'a' + 'A' : letter);
    const std::size_t group = group_size(op);
    if (op == 'Z') {
      close();
      control_ = current_;
      return;
    }
    if (group == 0) {
      return;  // an unknown command: its numbers are ignored
    }
    bool first = true;
    // Numbers are taken in whole groups, and a short group left at the end is dropped.
    for (std::size_t i = 0; i + group <= n.size(); i += group, first = false) {
      const ImVec2 base = relative ? current_ : ImVec2{0, 0};
      const float* a = &n[i];
      switch (op) {
        case 'M':
          // After the first pair, later pairs in a moveto draw lines.
          if (first) {
            move_to(base + ImVec2{a[0], a[1]});
          } else {
            line_to(base + ImVec2{a[0], a[1]});
          }
          break;
        case 'L':
          line_to(base + ImVec2{a[0], a[1]});
          break;
        case 'H':
          line_to({base.x + a[0], current_.y});
          break;
        case 'V':
          line_to({current_.x, base.y + a[0]});
          break;
        case 'C':
          cubic(base + ImVec2{a[0], a[1]}, base + ImVec2{a[2], a[3]}, base + ImVec2{a[4], a[5]});
          break;
        case 'S':
          // The first control mirrors the previous curve's second control through the pen. After
          // any other command control_ is the pen, so the mirror is then the pen itself.
          cubic(current_ * 2.0f - control_, base + ImVec2{a[0], a[1]}, base + ImVec2{a[2], a[3]});
          break;
        case 'A':
          // The arc is drawn as a circle of radius a[0]; the second radius and the rotation are
          // not read.
          arc(a[0], a[3] != 0, a[4] != 0, base + ImVec2{a[5], a[6]});
          break;
        default:
          break;
      }
      if (op != 'C' && op != 'S') {
        control_ = current_;
      }
    }
    if (op != 'C' && op != 'S') {
      control_ = current_;
    }
  }

  std::vector<Subpath> finish() {
    finish_open();
    return std::move(subpaths_);
  }

 private:
  static std::size_t group_size(char op) {
    switch (op) {
      case 'M':
      case 'L':
        return 2;
      case 'H':
      case 'V':
        return 1;
      case 'C':
        return 6;
      case 'S':
        return 4;
      case 'A':
        return 7;
      default:
        return 0;
    }
  }

  void finish_open() {
    if (!polyline_.empty()) {
      subpaths_.push_back({std::move(polyline_), false});
      polyline_.clear();
    }
  }
  void close() {
    if (!polyline_.empty()) {
      subpaths_.push_back({std::move(polyline_), true});
      polyline_.clear();
    }
    // The pen returns to the subpath's start, where a later relative command measures from.
    current_ = start_;
  }
  void move_to(ImVec2 p) {
    finish_open();
    current_ = p;
    start_ = p;
    polyline_.push_back(p);
  }
  void line_to(ImVec2 p) {
    polyline_.push_back(p);
    current_ = p;
  }
  void cubic(ImVec2 c1, ImVec2 c2, ImVec2 end) {
    const ImVec2 p0 = current_;
    // The curve is cut into twelve equal steps of t; its first point is the pen, which is already
    // in the polyline.
    for (int i = 1; i <= 12; ++i) {
      const float t = static_cast<float>(i) / 12.0f;
      const float u = 1 - t;
      polyline_.push_back(p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + end * (t * t * t));
    }
    current_ = end;
    control_ = c2;
  }
  void arc(float r, bool large, bool sweep, ImVec2 p1) {
    const ImVec2 p0 = current_;
    if (r <= 0 || (p0.x == p1.x && p0.y == p1.y)) {
      line_to(p1);
      return;
    }
    const ImVec2 half = (p0 - p1) * 0.5f;
    const float d2 = half.x * half.x + half.y * half.y;
    const float d = std::sqrt(d2);
    // A radius too small to reach p1 grows to half the chord, which makes a half circle.
    const float radius = std::max(r, d);
    float k = std::sqrt(std::max(radius * radius - d2, 0.0f) / d2);
    if (large == sweep) {
      k = -k;
    }
    // The centre lies off the chord's middle, along its perpendicular, and large == sweep picks
    // the other side. For p0 (0,0), p1 (2,0) and r 1: k is 0, the centre is (1,0), theta0 is pi
    // and theta1 is 0. Sweep turns delta from -pi to pi, which gives 13 segments.
    const ImVec2 centre = (p0 + p1) * 0.5f + ImVec2{half.y, -half.x} * k;
    const float theta0 = std::atan2(p0.y - centre.y, p0.x - centre.x);
    const float theta1 = std::atan2(p1.y - centre.y, p1.x - centre.x);
    float delta = theta1 - theta0;
    constexpr float kTau = 2 * std::numbers::pi_v<float>;
    if (sweep && delta < 0) {
      delta += kTau;
    } else if (!sweep && delta > 0) {
      delta -= kTau;
    }
    // About four segments per radian, and at least two.
    const int segments = std::max(2, static_cast<int>(std::ceil(4 * std::fabs(delta))));
    for (int i = 1; i <= segments; ++i) {
      const float theta = theta0 + delta * static_cast<float>(i) / static_cast<float>(segments);
      polyline_.push_back({centre.x + radius * std::cos(theta), centre.y + radius * std::sin(theta)});
    }
    current_ = p1;
  }

  ImVec2 current_{0, 0};
  ImVec2 start_{0, 0};
  ImVec2 control_{0, 0};
  std::vector<ImVec2> polyline_;
  std::vector<Subpath> subpaths_;
};

}  // namespace

std::vector<float> parse_numbers(std::string_view text) {
  std::vector<float> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A number starts at '-', '.' or a digit; anything else, such as commas and spaces, is
    // skipped.
    if (c != '-' && c != '.' && !is_digit(c)) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool point = c == '.';
    // A number holds at most one point and no sign inside it, so "10-5.5.5" reads as 10, -5.5 and
    // 0.5.
    while (j < text.size() && (is_digit(text[j]) || (text[j] == '.' && !point))) {
      point = point || text[j] == '.';
      ++j;
    }
    const std::string number(text.substr(i, j - i));
    char* end = nullptr;
    const float value = std::strtof(number.c_str(), &end);
    // A lone "-" or "." reads as 0.
    out.push_back(end == number.c_str() ? 0.0f : value);
    i = j;
  }
  return out;
}

std::vector<Subpath> parse_path(std::string_view path) {
  PathBuilder builder;
  std::size_t i = 0;
  while (i < path.size() && !is_letter(path[i])) {
    ++i;
  }
  while (i < path.size()) {
    const char letter = path[i];
    std::size_t j = i + 1;
    while (j < path.size() && !is_letter(path[j])) {
      ++j;
    }
    builder.command(letter, parse_numbers(path.substr(i + 1, j - i - 1)));
    i = j;
  }
  return builder.finish();
}

namespace {

struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The outlines already read, by their path text. Icons are drawn on the frame thread every
// frame (one store per drawing thread), and reading the numbers again each time was a good
// share of an idle window's work.
// The window's icons are a short fixed list; a flood of other paths only empties the store.
const std::vector<Subpath>& parsed(std::string_view path) {
  // The transparent hash and std::equal_to<> let find take the string_view without building a
  // string.
  thread_local std::unordered_map<std::string, std::vector<Subpath>, PathHash, std::equal_to<>> store;
  constexpr std::size_t kMostKept = 256;
  if (const auto found = store.find(path); found != store.end()) {
    return found->second;
  }
  if (store.size() >= kMostKept) {
    // The whole store is emptied at once; references handed out earlier stay valid only until
    // then.
    store.clear();
  }
  return store.emplace(std::string(path), parse_path(path)).first->second;
}

}  // namespace

void draw_icon(ImDrawList* list, const Rect& rect, std::string_view path, Colour colour, float stroke_width) {
  // Paths are drawn on a 24-unit grid, so a rect 48 points wide doubles both the points and the
  // stroke.
  const float scale = rect.width() / 24.0f;
  const float width = stroke_width * scale;
  if (width <= 0 || list == nullptr) {
    return;
  }
  const Colour paint = faded(colour);
  std::vector<ImVec2> screen;
  for (const Subpath& sub : parsed(path)) {
    screen.clear();
    for (ImVec2 p : sub.points) {
      screen.push_back({rect.min.x + p.x * scale, rect.min.y + p.y * scale});
    }
    if (screen.size() == 2) {
      const ImVec2 d = screen[1] - screen[0];
      // A two-point subpath shorter than half a point is drawn as a round dot as wide as the
      // stroke.
      if (d.x * d.x + d.y * d.y < 0.25f) {
        list->AddCircleFilled(screen[0], width / 2, paint, 12);
        continue;
      }
    }
    list->AddPolyline(screen.data(), static_cast<int>(screen.size()), paint, sub.closed ? ImDrawFlags_Closed : 0,
                      width);
  }
}

}  // namespace vantor::ui::icons
