#pragma once
// The spatial prediction of a key frame over a run of neighbouring blocks of one block row, all
// sixteen rows at once.
//
// Each pixel predicts from its rebuilt neighbours left, above-left, above and above-right, so a
// row is one chain from pixel to pixel; but a row needs the row above only up to one column
// ahead of itself. Row r taking column t - 2r at step t, the sixteen rows of a block row advance
// side by side on a diagonal, one vector lane each, and a step costs what one pixel of a single
// row would. The bytes are those of predicting pixel by pixel.
#include <cstddef>
#include <cstdint>

namespace HLX::alpha {

struct KeyRun {
    // The block row's sixteen alpha rows: column x of row r at rows[r * stride + x], readable
    // from column x0 - kKeyRunLead to column xEnd + kKeyRunTrail.
    const uint8_t* rows;
    size_t stride;
    // The first column of the run's first block and the last column of its last block.
    uint32_t x0, xEnd;
    // The rebuilt row above the block row, column x at above[x + 1], readable to column xEnd + kKeyRunTrail.
    const uint8_t* above;
    // The rebuilt column left of x0, rows 0 to 15.
    const uint8_t* left;
    // Receives the residuals, laid out as rows is; columns x0 - kKeyRunLead to xEnd + kKeyRunTrail are
    // written, and only x0 to xEnd hold the run's residuals.
    uint8_t* residualRows;
    // Receives the rebuilt last row of the run, column x at bottom[x].
    uint8_t* bottom;
    // KeyRunStepBytes(x0, xEnd) bytes of scratch.
    uint8_t* steps;
};

inline constexpr uint32_t kKeyRunLead = 32;
inline constexpr uint32_t kKeyRunTrail = 48;
// Scratch a run needs: sixteen bytes a step, in whole groups of sixteen steps.
inline size_t KeyRunStepBytes(uint32_t x0, uint32_t xEnd) {
    const uint32_t steps = xEnd - x0 + 1 + 30;  // the last row lags 30 columns behind the first
    return static_cast<size_t>((steps + 15) / 16) * 16 * 16;
}

// The residuals and rebuilt last row of a run of blocks every pixel of which is predicted (the
// prediction's gain at 1).
void PredictKeyRun(const KeyRun& run);

}  // namespace HLX::alpha
