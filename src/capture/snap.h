// Snapping to edges: the smallest rectangle around a point of a frozen frame whose four sides
// are backed by luminance edges. Pure functions over built edge maps; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/edge_maps.h"
#include "shell/region.h"

namespace tr::capture {

// Candidate tests over a band around the point. The column test counts the rows r in
// [first_row, end_row) with a vertical edge at (column, r) and holds when the count is at least
// floor(3 × rows ÷ 4); the row test is the same along a row on the horizontal edges.
bool snap_column_covered(const EdgeMaps& maps, std::uint32_t column, std::uint32_t first_row,
                         std::uint32_t end_row);
bool snap_row_covered(const EdgeMaps& maps, std::uint32_t row, std::uint32_t first_column,
                      std::uint32_t end_column);

// Side tests along a whole side. The column test counts the rows r in [first_row, end_row) with
// a vertical edge at column − 1, column or column + 1 (those inside the map) and holds when the
// count is at least 0.82 × rows (in single precision); the row test is the same on the
// horizontal edges of the rows around `row`, for each column in [first_column, end_column).
bool snap_column_run(const EdgeMaps& maps, std::uint32_t column, std::uint32_t first_row,
                     std::uint32_t end_row);
bool snap_row_run(const EdgeMaps& maps, std::uint32_t row, std::uint32_t first_column,
                  std::uint32_t end_column);

// The rectangle the point (x, y) is in: up to 8 candidate sides in each direction, nearest
// first; sides at least 14 pixels apart; an area of at most 85 % of the frame; the smallest
// accepted area wins, the first found on a tie. Nothing for a point outside the maps, in
// column 0 or row 0, or when no rectangle qualifies.
std::optional<shell::Region> find_snap_rect(const EdgeMaps& maps, std::uint32_t x,
                                            std::uint32_t y);

}  // namespace tr::capture
