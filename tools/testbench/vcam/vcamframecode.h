/* The frame code of the moving picture: each frame of the loop carries its index in the loop as
 * a row of large grey cells in the top-left corner, which survives JPEG and H.264 at a
 * recording's bit rate. Plain C without GStreamer, so that the camera (which draws it) and the
 * tests' decoder (tools/testbench/framestamp.cpp) share one layout.
 *
 * Layout: a 16-bit word, most significant bit first: the index (12 bits) and a CRC-4 of it
 * (x^4 + x + 1). Each bit is two cells side by side (Manchester): 1 is white then black, 0 is
 * black then white, so a reader compares the two cells of a bit and needs no threshold. 32
 * square cells of `cell` pixels in a row, one cell in from the top and left edges. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define TARNOVEX_VCAM_CODE_INDEX_BITS 12
#define TARNOVEX_VCAM_CODE_BITS 16
#define TARNOVEX_VCAM_CODE_CELLS (2 * TARNOVEX_VCAM_CODE_BITS)
#define TARNOVEX_VCAM_CODE_MAX_CELL 32 /* pixels */
#define TARNOVEX_VCAM_CODE_MIN_CELL 2 /* smaller frames carry no code */

/* The side of a cell for a frame of `width` x `height`, or 0 when the frame is too small. The
 * row and its margin stay within the top sixth of the frame, above the quadrant discs
 * (radius min(width, height) / 12 around height / 4) and the instrument (around height / 2). */
static inline int tarnovex_vcam_code_cell(int width, int height)
{
    int cell = height / 32;
    if (cell > width / (TARNOVEX_VCAM_CODE_CELLS + 2))
        cell = width / (TARNOVEX_VCAM_CODE_CELLS + 2);
    if (cell > TARNOVEX_VCAM_CODE_MAX_CELL)
        cell = TARNOVEX_VCAM_CODE_MAX_CELL;
    return cell >= TARNOVEX_VCAM_CODE_MIN_CELL ? cell : 0;
}

/* CRC-4 (polynomial x^4 + x + 1) of the 12 index bits. */
static inline unsigned tarnovex_vcam_code_crc(unsigned index)
{
    unsigned r = (index & ((1u << TARNOVEX_VCAM_CODE_INDEX_BITS) - 1)) << 4;
    for (int bit = TARNOVEX_VCAM_CODE_INDEX_BITS + 3; bit >= 4; --bit) {
        if (r & (1u << bit))
            r ^= 0x13u << (bit - 4);
    }
    return r & 0xFu;
}

/* The 16-bit word for a loop index (taken modulo 4096). */
static inline unsigned tarnovex_vcam_code_word(unsigned index)
{
    index &= (1u << TARNOVEX_VCAM_CODE_INDEX_BITS) - 1;
    return (index << 4) | tarnovex_vcam_code_crc(index);
}

/* Whether cell `i` (0 .. TARNOVEX_VCAM_CODE_CELLS - 1, left to right) of `word` is white. */
static inline int tarnovex_vcam_code_cell_white(unsigned word, int i)
{
    const int one = (word >> (TARNOVEX_VCAM_CODE_BITS - 1 - i / 2)) & 1u;
    return (i % 2 == 0) == (one != 0);
}

#ifdef __cplusplus
}
#endif
