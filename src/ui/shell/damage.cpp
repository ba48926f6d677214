/*
 * Finds the tiles of the window whose drawing changed since the last frame, and trims a frame's
 * draw data down to those areas. update walks every triangle of every draw list and cuts its box
 * to its command's clip rectangle. It hashes the triangle's vertex bytes, seeded with a hash of
 * the command's texture and clip, and mixes that hash into each tile the box covers. The tile
 * hashes are compared with those kept in tiles_ from the last call, and the damaged tiles are
 * merged into rectangles. restrict_draw_data takes those rectangles and rewrites the draw lists so
 * that only they are repainted.
 */
#include "ui/shell/damage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vantor::ui {
namespace {

// Eight bytes at a time: a frame hashes every visible triangle, so this is the idle window's
// hottest loop. Every bit of a word reaches the result (multiply, then fold the high half down).
std::uint64_t hash_word(std::uint64_t h, std::uint64_t word) {
  // The xor-then-multiply spreads each bit of the word upward, and the shift folds the high half
  // back into the low half.
  h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 32);
}

// A triangle's three vertices (60 bytes) read as 64-bit words, the last one zero-padded.
std::uint64_t hash_triangle(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, std::uint64_t h) {
  static_assert(std::is_trivially_copyable_v<ImDrawVert>);
  constexpr std::size_t kBytes = 3 * sizeof(ImDrawVert);
  // Rounds up to whole words. For the 60 bytes of three vertices that gives (60 + 7) / 8 = 8
  // words, and the last 4 bytes stay zero because `words{}` value-initialises the array.
  constexpr std::size_t kWords = (kBytes + 7) / 8;
  std::array<std::uint64_t, kWords> words{};
  auto* out = reinterpret_cast<unsigned char*>(words.data());
  std::memcpy(out, &a, sizeof a);
  std::memcpy(out + sizeof a, &b, sizeof b);
  std::memcpy(out + 2 * sizeof a, &c, sizeof c);
  for (const std::uint64_t word : words) {
    // Seeded with the command's hash, so identical vertices under a different texture or clip
    // rectangle hash differently.
    h = hash_word(h, word);
  }
  return h;
}

// What a command adds to each of its triangles: the texture and the clip rectangle.
std::uint64_t hash_command(const ImDrawCmd& cmd) {
  std::array<std::uint64_t, 3> words{};
  const auto texture = reinterpret_cast<std::uintptr_t>(cmd.TextureId);
  words[0] = static_cast<std::uint64_t>(texture);
  // A clip rectangle is four floats, 16 bytes, which fills exactly the two remaining words.
  static_assert(sizeof cmd.ClipRect == 2 * sizeof(std::uint64_t));
  std::memcpy(&words[1], &cmd.ClipRect, sizeof cmd.ClipRect);
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const std::uint64_t word : words) {
    h = hash_word(h, word);
  }
  return h;
}

std::uint64_t mix(std::uint64_t running, std::uint64_t value) {
  // The shifts of `running` make the result depend on order: mixing A then B differs from mixing B
  // then A, which is how a change of drawing order changes a tile's hash.
  running ^= value + 0x9e3779b97f4a7c15ULL + (running << 6) + (running >> 2);
  return running;
}

// A triangle's box, cut to its command's clip rectangle; empty when nothing of it shows.
struct Box {
  float x0, y0, x1, y1;
  // A box of zero width or height counts as empty, as does a box the clip rectangle has cut away
  // completely.
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Box triangle_box(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, const ImVec4& clip) {
  Box box{std::min({a.pos.x, b.pos.x, c.pos.x}), std::min({a.pos.y, b.pos.y, c.pos.y}),
          std::max({a.pos.x, b.pos.x, c.pos.x}), std::max({a.pos.y, b.pos.y, c.pos.y})};
  // The clip rectangle is (min x, min y, max x, max y) in x, y, z, w.
  box.x0 = std::max(box.x0, clip.x);
  box.y0 = std::max(box.y0, clip.y);
  box.x1 = std::min(box.x1, clip.z);
  box.y1 = std::min(box.y1, clip.w);
  return box;
}

bool touches(const Box& box, const Rect& r) {
  // The comparisons are strict, so a box that only shares an edge with `r` does not touch it.
  return box.x0 < r.max.x && box.x1 > r.min.x && box.y0 < r.max.y && box.y1 > r.min.y;
}

// Calls `each` (command, first index of the triangle, box) for every triangle of a list.
template <class F>
void for_each_triangle(const ImDrawList& list, F&& each) {
  for (int c = 0; c < list.CmdBuffer.Size; ++c) {
    const ImDrawCmd& cmd = list.CmdBuffer[c];
    // Callback commands carry no triangles to hash.
    if (cmd.UserCallback != nullptr) {
      continue;
    }
    // `i + 2 < ElemCount` leaves out an incomplete trailing triple. The indices are relative to
    // the command's VtxOffset.
    for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
      const unsigned first = cmd.IdxOffset + i;
      const ImDrawVert& a = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(first)])];
      const ImDrawVert& b =
          list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(first + 1)])];
      const ImDrawVert& d =
          list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(first + 2)])];
      each(c, first, a, b, d);
    }
  }
}

}  // namespace

std::vector<Rect> DamageTracker::update(const ImDrawData& data, bool whole) {
  const ImVec2 size = data.DisplaySize;
  // Rounds up so that a partial tile at the edge counts. A 1000×600 display gives 32 columns
  // (31.25 rounded up) and 19 rows; at least one tile is kept even for a zero size.
  const int columns = std::max(1, static_cast<int>(std::ceil(size.x / kTile)));
  const int rows = std::max(1, static_cast<int>(std::ceil(size.y / kTile)));
  // The first call (columns_ 0, tiles_ empty) and any resize force whole damage. This also stops
  // the comparison below from indexing tiles_, which was sized for the old grid.
  if (columns != columns_ || rows != rows_ || size.x != size_.x || size.y != size_.y) {
    whole = true;
    columns_ = columns;
    rows_ = rows;
    size_ = size;
  }
  // A tile that no triangle touches keeps hash 0.
  std::vector<std::uint64_t> tiles(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
  const ImVec2 origin = data.DisplayPos;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    // Triangles arrive grouped by command, so the command hash is computed again only when the
    // command index changes.
    int hashed_command = -1;
    std::uint64_t command_hash = 0;
    for_each_triangle(list, [&](int c, unsigned, const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& d) {
      const ImDrawCmd& cmd = list.CmdBuffer[c];
      const Box box = triangle_box(a, b, d, cmd.ClipRect);
      // A triangle the clip rectangle hides completely adds nothing, so changes that cannot be
      // seen do not damage anything.
      if (box.empty()) {
        return;
      }
      if (c != hashed_command) {
        hashed_command = c;
        command_hash = hash_command(cmd);
      }
      const std::uint64_t h = hash_triangle(a, b, d, command_hash);
      // The start tile is rounded down and the end tile is rounded up, minus one, so a box ending
      // exactly on a border stays out of the next tile. With origin 0, a box from x 40 to 64
      // covers tile 1 only, and 40 to 65 covers tiles 1 and 2. The clamp folds parts outside the
      // display into the edge tiles.
      const int x0 = std::clamp(static_cast<int>((box.x0 - origin.x) / kTile), 0, columns - 1);
      const int x1 = std::clamp(static_cast<int>(std::ceil((box.x1 - origin.x) / kTile)) - 1, 0, columns - 1);
      const int y0 = std::clamp(static_cast<int>((box.y0 - origin.y) / kTile), 0, rows - 1);
      const int y1 = std::clamp(static_cast<int>(std::ceil((box.y1 - origin.y) / kTile)) - 1, 0, rows - 1);
      for (int y = y0; y <= y1; ++y) {
        std::uint64_t* row = &tiles[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns)];
        for (int x = x0; x <= x1; ++x) {
          row[x] = mix(row[x], h);
        }
      }
    });
  }

  // With `whole` the comparison is skipped, but the new hashes are still kept below for the next
  // frame.
  std::vector<bool> damaged(tiles.size(), whole);
  if (!whole) {
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      damaged[i] = tiles[i] != tiles_[i];
    }
  }
  tiles_ = std::move(tiles);

  // Runs of damaged tiles in each row, then runs of the same columns in following rows
  // merged into one rectangle.
  struct Run {
    int x0, x1, y0, y1;  // tiles, inclusive
  };
  std::vector<Run> done;
  std::vector<Run> open;
  // Each row's runs extend an open run from the row above that has exactly the same columns; an
  // open run that nothing continues is finished. For example, rows 0 and 1 both damaged in columns
  // 2–4 give one rectangle, and a run of 2–5 in row 2 starts a new one. Every damaged tile ends up
  // in exactly one run, so the rectangles never overlap.
  for (int y = 0; y < rows; ++y) {
    std::vector<Run> row_runs;
    const std::size_t row_start = static_cast<std::size_t>(y) * static_cast<std::size_t>(columns);
    for (int x = 0; x < columns;) {
      if (!damaged[row_start + static_cast<std::size_t>(x)]) {
        ++x;
        continue;
      }
      int end = x;
      while (end + 1 < columns && damaged[row_start + static_cast<std::size_t>(end + 1)]) {
        ++end;
      }
      row_runs.push_back({x, end, y, y});
      x = end + 1;
    }
    std::vector<Run> still_open;
    for (Run& run : row_runs) {
      const auto above = std::ranges::find_if(open, [&](const Run& o) { return o.x0 == run.x0 && o.x1 == run.x1; });
      if (above != open.end()) {
        run.y0 = above->y0;
        open.erase(above);
      }
      still_open.push_back(run);
    }
    // What remains in `open` is the runs this row did not continue.
    done.insert(done.end(), open.begin(), open.end());
    open = std::move(still_open);
  }
  // Runs still open after the last row are finished here.
  done.insert(done.end(), open.begin(), open.end());

  std::vector<Rect> rects;
  rects.reserve(done.size());
  for (const Run& run : done) {
    // Tiles become display coordinates, with the far edge capped at the display size. On a
    // 1000-wide display, a run ending in column 31 ends at 1000 rather than 1024.
    rects.push_back({{origin.x + static_cast<float>(run.x0 * kTile), origin.y + static_cast<float>(run.y0 * kTile)},
                     {origin.x + std::min(size.x, static_cast<float>((run.x1 + 1) * kTile)),
                      origin.y + std::min(size.y, static_cast<float>((run.y1 + 1) * kTile))}});
  }
  return rects;
}

// For each list, a new index buffer and command list are built. Every command is copied once per
// rectangle that its clip overlaps, with the clip cut to that rectangle, and each copy keeps only
// the triangles that touch the rectangle. A triangle covering two rectangles is copied into both,
// each copy clipped to its own rectangle. The vertex buffer is left as it is, and VtxOffset is
// kept so that the copied indices still resolve.
void restrict_draw_data(ImDrawData& data, const std::vector<Rect>& rects) {
  for (int l = 0; l < data.CmdListsCount; ++l) {
    ImDrawList& list = *data.CmdLists[l];
    ImVector<ImDrawIdx> indices;
    ImVector<ImDrawCmd> commands;
    for (int c = 0; c < list.CmdBuffer.Size; ++c) {
      const ImDrawCmd& cmd = list.CmdBuffer[c];
      // Callback commands are left out of the rebuilt command list.
      if (cmd.UserCallback != nullptr) {
        continue;
      }
      for (const Rect& rect : rects) {
        const ImVec4 clip{std::max(cmd.ClipRect.x, rect.min.x), std::max(cmd.ClipRect.y, rect.min.y),
                          std::min(cmd.ClipRect.z, rect.max.x), std::min(cmd.ClipRect.w, rect.max.y)};
        if (clip.z <= clip.x || clip.w <= clip.y) {
          continue;
        }
        ImDrawCmd part = cmd;
        part.ClipRect = clip;
        // The part's indices start where the new index buffer currently ends.
        part.IdxOffset = static_cast<unsigned>(indices.Size);
        part.ElemCount = 0;
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
          const int first = static_cast<int>(cmd.IdxOffset + i);
          const ImDrawVert& a = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[first])];
          const ImDrawVert& b = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[first + 1])];
          const ImDrawVert& d = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[first + 2])];
          if (touches(triangle_box(a, b, d, clip), rect)) {
            indices.push_back(list.IdxBuffer[first]);
            indices.push_back(list.IdxBuffer[first + 1]);
            indices.push_back(list.IdxBuffer[first + 2]);
            part.ElemCount += 3;
          }
        }
        // A rectangle that none of the command's triangles touch adds no command.
        if (part.ElemCount > 0) {
          commands.push_back(part);
        }
      }
    }
    list.IdxBuffer.swap(indices);
    list.CmdBuffer.swap(commands);
  }
  // The index total is recomputed from the rebuilt buffers; the vertex counts are unchanged
  // because the vertices were not touched.
  data.TotalIdxCount = 0;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    data.TotalIdxCount += data.CmdLists[l]->IdxBuffer.Size;
  }
}

}  // namespace vantor::ui
