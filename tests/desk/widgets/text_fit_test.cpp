// The check the gallery runs over every window: it must see each way a text can fail to
// fit, and stay quiet where everything fits.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <functional>
#include <memory>

#include "../../../tools/gallery/TextFit.h"
#include "widget_env.h"

namespace {

// A table of small windows is built one by one, and textfit::problems must report something for
// the faulty ones and nothing for the others. The two helpers place a card or a label at fixed
// coordinates, and their parent owns what they create. Many entries come in pairs that differ in
// one thing, such as the room given or the position, so a wrong verdict points at a single rule.
// Each window is polished but never shown before it is checked.
QPushButton* pictureButton(QWidget* parent, const QRect& place) {
    auto* button = new QPushButton(parent);
    button->setGeometry(place);
    return button;
}

// Without wrap the text stays on one line, so its width decides whether it fits; with wrap it is
// the height needed at the given width.
QLabel* label(QWidget* parent, const QRect& place, const QString& text, bool wrap = false) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(place);
    l->setWordWrap(wrap);
    return l;
}

// Long enough to need several lines in a label 320 wide, so a height of 24 is too small for it
// while 90 is enough.
const QString kSentence = QStringLiteral("Connect the headset to the router's 5 GHz Wi-Fi, then start streaming here.");

TEST(TextFit, SeesEveryWayATextCanFailAndNothingElse) {
    desktest::widgetApplication();
    const struct {
        const char* name;
        std::function<void(QWidget&)> build;
        // True when at least one problem must be reported. The wording and the number of problems
        // are not compared.
        bool fault;
    } cases[] = {
        {"button text behind its picture's padding",
         [](QWidget& w) {
             auto* b = new QPushButton(QStringLiteral("Check again"), &w);
             b->setStyleSheet(QStringLiteral("font: 16px; padding-left: 24px; border: none;"));
             // The padding takes 24 of the 100 pixels, which leaves 76 for the words; the next
             // entry leaves 176 for the same text.
             b->setGeometry(10, 10, 100, 40);
         },
         true},
        {"the same button wide enough",
         [](QWidget& w) {
             auto* b = new QPushButton(QStringLiteral("Check again"), &w);
             b->setStyleSheet(QStringLiteral("font: 16px; padding-left: 24px; border: none;"));
             b->setGeometry(10, 10, 200, 40);
         },
         false},
        {"a sentence in a one-line title", [](QWidget& w) { label(&w, {10, 10, 320, 24}, kSentence, true); }, true},
        {"the sentence with the room it needs", [](QWidget& w) { label(&w, {10, 10, 320, 90}, kSentence, true); },
         false},
        {"a line wider than its label", [](QWidget& w) { label(&w, {10, 10, 60, 24}, kSentence); }, true},
        {"a line wider than its label of fixed size",
         [](QWidget& w) { label(&w, {10, 10, 60, 24}, kSentence)->setFixedSize(60, 24); }, true},
        {"a sentence in a title of fixed height",
         [](QWidget& w) { label(&w, {10, 10, 320, 24}, kSentence, true)->setFixedSize(320, 24); }, true},
        {"a short title of fixed size",
         [](QWidget& w) { label(&w, {10, 10, 320, 24}, QStringLiteral("Quit Beamdesk"), true)->setFixedSize(320, 24); },
         false},
        {"a label partly outside its window", [](QWidget& w) { label(&w, {350, 10, 100, 24}, QStringLiteral("x")); },
         true},
        {"a text running past its card",
         [](QWidget& w) {
             pictureButton(&w, {10, 10, 210, 60});
             // The card ends at x = 220, but the label runs on to 320. It is still inside the
             // window and is the card's sibling, not its child, so the check has to relate the two
             // by position.
             label(&w, {20, 20, 300, 40}, kSentence, true);
         },
         true},
        {"a text inside its card",
         [](QWidget& w) {
             pictureButton(&w, {10, 10, 210, 120});
             // The label ends at (210, 120) and the card at (220, 130), so the text keeps a margin
             // on both sides.
             label(&w, {20, 20, 190, 100}, kSentence, true);
         },
         false},
        {"a page larger than what shows it, its words inside",
         [](QWidget& w) {
             auto* frame = new QWidget(&w);
             frame->setGeometry(0, 0, 300, 100);
             auto* page = new QWidget(frame);
             // The page is larger than its 300 by 100 frame, which is no fault in itself: the
             // label ends at (110, 34), inside the visible part.
             page->setGeometry(0, 0, 400, 300);
             label(page, {10, 10, 100, 24}, QStringLiteral("x"));
         },
         false},
        {"the page's words below what shows it",
         [](QWidget& w) {
             auto* frame = new QWidget(&w);
             frame->setGeometry(0, 0, 300, 100);
             auto* page = new QWidget(frame);
             page->setGeometry(0, 0, 400, 300);
             // At y = 150 the label lies within the page and the window but below the frame's
             // height of 100, so it is cut off by an ancestor that is not its direct parent.
             label(page, {10, 150, 100, 24}, QStringLiteral("x"));
         },
         true},
        {"a hidden label outside", [](QWidget& w) { label(&w, {350, 10, 100, 24}, QStringLiteral("x"))->hide(); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        // The entries count on this size: a label at x = 350 that is 100 wide ends at 450, which
        // is 50 past the edge.
        window.setFixedSize(400, 200);
        c.build(window);
        window.ensurePolished();
        // Style sheets set the font and padding when a widget is polished, which normally happens
        // at its first show. Without this step the texts could be measured in the default font.
        for (QWidget* child : window.findChildren<QWidget*>()) child->ensurePolished();
        const QStringList found = textfit::problems(&window);
        EXPECT_EQ(!found.isEmpty(), c.fault) << found.join('\n').toStdString();
    }
}

}  // namespace
