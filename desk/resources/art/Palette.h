#pragma once
// The colours of Beamdesk's look, shared by every picture so they read as one set.
#include <QColor>

namespace art {

inline const QColor kWindow{0x17, 0x19, 0x1D};      // window ground
inline const QColor kPage{0x1F, 0x21, 0x25};        // page ground
inline const QColor kPanel{0x28, 0x2B, 0x2F};       // panels and cards
inline const QColor kPanelLight{0x2E, 0x37, 0x40};  // raised controls
inline const QColor kEdge{20, 23, 25};              // outlines of panels
inline const QColor kPurple{146, 124, 255};         // accent
inline const QColor kPurpleDeep{102, 86, 190};      // pressed accent
inline const QColor kPurpleLight{164, 147, 255};    // hovered accent
inline const QColor kWhite{255, 255, 255};
inline const QColor kText{238, 238, 238};
inline const QColor kGrey{0x85, 0x8A, 0x8D};  // secondary text
inline const QColor kGreyLight{200, 206, 218};
inline const QColor kGreen{22, 188, 156};           // good
inline const QColor kRed{255, 81, 103};             // bad
inline const QColor kRedDeep{221, 67, 77};          // error
inline const QColor kYellow{255, 184, 62};          // warning
inline const QColor kShellLight{0xF2, 0xF3, 0xF7};  // device shells
inline const QColor kShellShade{0xB9, 0xBD, 0xC8};
inline const QColor kGlass{0x22, 0x25, 0x2D};
inline const QColor kGlassDeep{0x0F, 0x11, 0x15};

// Every outline of the line icons is this many pixels wide at 1x.
inline constexpr double kLine = 2.0;

}  // namespace art
