/*
 * Restyles the three widgets that together form a "next" button, choosing one set of style sheets
 * by the look asked for and applying it to each widget given.
 */
#include "Forms/NoviceWidget/NoviceGuidePages/NextButtonLook.h"

#include <QWidget>

// Holds no state, so the caller must call it again for each mouse change. A null widget is skipped
// and the others are still styled.
void applyNextButtonLook(QWidget* button, QWidget* text, QWidget* arrow, NextButtonLook look) {
    struct Sheets {
        const char* button;
        const char* text;
        const char* arrow;
    };
    // setStyleSheet replaces the whole sheet, so every look has to repeat the radius and font as
    // well as its own colours; leaving one out would lose it on that change.
    static constexpr Sheets kNormal{"border-radius:8px;background-color: rgb(57,57,67);",
                                    "font: 16px \"Microsoft YaHei UI\";color: rgb(238,238,238);",
                                    "image: url(:/VeltServer/resources/icon_arrow3_noraml.png);"};
    static constexpr Sheets kHover{"border-radius:8px;background-color: rgba(255,255,255,48);",
                                   "font: 16px \"Microsoft YaHei UI\";color: rgb(164,147,255);",
                                   "image: url(:/VeltServer/resources/icon_arrow3_hover.png);"};
    static constexpr Sheets kPressed{"border-radius:8px;background-color: rgb(27,27,27);",
                                     "font: 16px \"Microsoft YaHei UI\";color: rgb(102,86,190);",
                                     "image: url(:/VeltServer/resources/icon_arrow3_press.png);"};
    // A value other than Hover or Pressed falls back to the normal look.
    const Sheets& sheets = look == NextButtonLook::Hover     ? kHover
                           : look == NextButtonLook::Pressed ? kPressed
                                                             : kNormal;
    if (button) button->setStyleSheet(QLatin1String(sheets.button));
    if (text) text->setStyleSheet(QLatin1String(sheets.text));
    if (arrow) arrow->setStyleSheet(QLatin1String(sheets.arrow));
}
