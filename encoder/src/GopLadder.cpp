/*
 * Shortens the GOP one rung per call: from 72, nine calls reach 3 and further ones change nothing,
 * while 30 comes straight back as 30.
 */
#include "GopLadder.h"

namespace framecast {

int32_t NextLowerGop(int32_t gop) {
    switch (gop) {
        case 72:
            return 36;
        case 36:
            return 24;
        case 24:
            return 18;
        case 18:
            return 12;
        case 12:
            return 9;
        case 9:
            return 8;
        case 8:
            return 6;
        case 6:
            return 4;
        case 4:
            return 3;
        default:
            return gop;
    }
}

}  // namespace framecast
