// Prompts: the panel's kinds and geometry, where it is placed, what its buttons do,
// the agreement notice and its link text, and the tooltip.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>

#include "CommonClasses/LinkTextBuilder.h"
#include "CommonClasses/PromptDialog.h"
#include "CommonClasses/PromptWidget.h"
#include "CommonClasses/ToolTipWidegt.h"
#include "services/SettingManager.h"
#include "temp_dir.h"
#include "widget_env.h"

namespace {

// The tests drive a PromptWidget through its setters and showPrompt, then read geometry, style
// sheets and texts from its parts, which child() finds by object name. A missing part is recorded
// as a failure, but child() still returns null, so the use that follows would crash. PromptDialog
// is built anew for each language, because it takes language and web address from SettingManager
// during construction. The link text builder is checked apart from it, character by character. An
// application object must exist before any of the widgets.
template <typename T = QWidget>
T* child(QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class PromptTest : public ::testing::Test {
protected:
    // The page has the prompt's own size, so a centred prompt lies at 0, 0 and the panel's
    // coordinates can be read as page coordinates.
    void SetUp() override { page.setFixedSize(800, 600); }
    QApplication* app = desktest::widgetApplication();  // before any widget of the fixture
    QWidget page;
};

TEST_F(PromptTest, PictureKindSetsPanelPictureHeightAndTop) {
    // The left edge 203 is (800 - 394) / 2, so the panel is centred across. The tops are values of
    // their own: a panel 264 high would be centred at 168, but kind 4 has 161.
    const struct {
        int kind;
        const char* picture;
        int height;
        int top;
    } cases[] = {
        {0, "dialog_icon_hea_body_error_big.png", 304, 149},
        {1, "dialog_icon_hea_body_error_small.png", 274, 161},
        {2, "dialog_icon_hea_body_ok.png", 274, 161},
        {3, "dialog_icon_hea_body_warning_yellow_big.png", 314, 144},
        {4, "dialog_icon_hea_body_warning_yellow_small.png", 264, 161},
        {5, "dialog_icon_hea_body_warning_purple.png", 334, 134},
    };
    // One prompt goes through all the kinds, so each kind has to replace the picture and height of
    // the one before.
    PromptWidget prompt(&page, 0);
    QWidget* panel = child(&prompt, "wgtPrompt");
    for (const auto& c : cases) {
        prompt.setPictureKind(c.kind);
        EXPECT_EQ(panel->geometry(), QRect(203, c.top, 394, c.height)) << "kind " << c.kind;
        EXPECT_TRUE(panel->styleSheet().contains(QLatin1String(c.picture))) << "kind " << c.kind;
    }
}

TEST_F(PromptTest, ConfirmKindSetsTheButtonColours) {
    const struct {
        int kind;
        const char* background;
        const char* hover;
    } cases[] = {{0, "rgb(57,57,67)", "rgba(255,255,255,48)"},
                 {1, "rgb(221,67,77)", "rgb(231,123,130)"},
                 {2, "rgb(102,86,190)", "rgb(146,124,255)"}};
    PromptWidget prompt(&page, 0);
    QPushButton* confirm = child<QPushButton>(&prompt, "btnConfirm");
    for (const auto& c : cases) {
        prompt.setConfirmKind(c.kind);
        EXPECT_TRUE(confirm->styleSheet().contains(QStringLiteral("background-color:%1;").arg(c.background)));
        // The "hover{" in front ties this colour to the hover rule, so the normal background
        // cannot satisfy the check.
        EXPECT_TRUE(confirm->styleSheet().contains(QStringLiteral("hover{background-color:%1;").arg(c.hover)));
    }
}

TEST_F(PromptTest, ShowPromptWithKnownAndUnknownKinds) {
    PromptWidget prompt(&page, 0);
    QWidget* panel = child(&prompt, "wgtPrompt");
    QPushButton* cancel = child<QPushButton>(&prompt, "btnCancel");
    QPushButton* confirm = child<QPushButton>(&prompt, "btnConfirm");

    // The arguments are the Cancel button's visibility, the confirm kind and the picture kind.
    // Kind 5 gives top 134 and height 334, as in the table of picture kinds.
    EXPECT_EQ(prompt.showPrompt(false, 2, 5), 0);
    EXPECT_TRUE(cancel->isHidden());
    EXPECT_FALSE(confirm->isHidden());
    EXPECT_TRUE(confirm->styleSheet().contains("rgb(102,86,190)"));
    EXPECT_EQ(panel->geometry(), QRect(203, 134, 394, 334));

    const QString confirmLook = confirm->styleSheet();
    const QString panelLook = panel->styleSheet();
    // Kinds outside the tables are no error: the call still returns 0 and still applies the Cancel
    // flag, while colours, picture and geometry stay as they were.
    EXPECT_EQ(prompt.showPrompt(true, 7, 9), 0);
    EXPECT_FALSE(cancel->isHidden());
    EXPECT_EQ(confirm->styleSheet(), confirmLook) << "an unknown kind keeps the look";
    EXPECT_EQ(panel->styleSheet(), panelLook);
    EXPECT_EQ(panel->geometry(), QRect(203, 134, 394, 334));
    prompt.showPrompt(true, -1, -1);
    EXPECT_EQ(panel->styleSheet(), panelLook);
}

TEST_F(PromptTest, FormHasItsSizeObjectNameAndTexts) {
    PromptWidget prompt(&page, 3);
    EXPECT_EQ(prompt.objectName(), "PromptWidget");
    EXPECT_EQ(prompt.size(), QSize(800, 600));
    // Equal minimum and maximum sizes mean that the form cannot be resized.
    EXPECT_EQ(prompt.minimumSize(), prompt.maximumSize());
    EXPECT_EQ(prompt.windowTitle(), "Beamdesk");
    EXPECT_EQ(child<QPushButton>(&prompt, "btnCancel")->text(), "Cancel");
    EXPECT_EQ(child<QPushButton>(&prompt, "btnConfirm")->text(), "Confirm");
    // The label opens a clicked link itself, so no slot has to handle it.
    EXPECT_TRUE(child<QLabel>(&prompt, "lbHint")->openExternalLinks());

    prompt.setTitle("Quit?");
    prompt.setHint("<a href='https://x.example/'>help</a>");
    prompt.setCancelText("No");
    prompt.setConfirmText("Yes");
    EXPECT_EQ(child<QLabel>(&prompt, "lbTitle")->text(), "Quit?");
    EXPECT_EQ(child<QLabel>(&prompt, "lbHint")->text(), "<a href='https://x.example/'>help</a>");
    EXPECT_EQ(child<QPushButton>(&prompt, "btnCancel")->text(), "No");
    EXPECT_EQ(child<QPushButton>(&prompt, "btnConfirm")->text(), "Yes");
}

TEST_F(PromptTest, CentredOnTheTopLevelWindowInTheParentsCoordinates) {
    // A prompt on the stack with a parent is fine here: it is destroyed before the fixture's page,
    // so the page never deletes it.
    PromptWidget onPage(&page, 0);
    onPage.showPrompt(true, 0, 0);
    EXPECT_EQ(onPage.pos(), QPoint(0, 0));
    EXPECT_EQ(onPage.parentWidget(), &page);

    QWidget window;
    window.resize(1000, 701);
    auto* inner = new QWidget(&window);
    inner->setGeometry(10, 10, 900, 650);
    auto* onInner = new PromptWidget(inner, 0);
    onInner->showPrompt(true, 0, 0);
    // The expected place is 100, 50: 500 - 400 across, and 101 / 2 rounded down. The inner widget
    // starts at 10, 10, so in its own coordinates the prompt has to sit at 90, 40.
    EXPECT_EQ(onInner->mapTo(&window, QPoint(0, 0)), QPoint(1000 / 2 - 800 / 2, (701 - 600) / 2));

    PromptWidget alone(nullptr, 0);
    alone.move(7, 9);
    alone.showPrompt(true, 0, 0);
    EXPECT_EQ(alone.pos(), QPoint(7, 9)) << "without a parent the prompt is not moved";
    alone.close();
}

// A prompt asked for by a page of the main window (which lies at 6, 63 under the title bar)
// covers the whole window it blocks: the title bar's buttons cannot be clicked under it.
TEST_F(PromptTest, APromptOverAPageCoversTheWholeWindow) {
    QWidget window;
    window.setFixedSize(800, 600);
    auto* titleButton = new QPushButton(&window);
    titleButton->setGeometry(746, 25, 16, 16);
    auto* stackPage = new QWidget(&window);
    stackPage->setGeometry(6, 63, 788, 528);
    // The window must be on screen, as visibleRegion() is empty for a widget that is not visible.
    window.show();
    QPointer<PromptWidget> prompt = new PromptWidget(stackPage, 0);
    prompt->showPrompt(true, 0, 0);
    EXPECT_EQ(QRect(prompt->mapTo(&window, QPoint(0, 0)), prompt->size()), window.rect());
    // The button's centre is at 753, 32, above the page that starts at 63. A prompt confined to
    // the page would be cut off there.
    EXPECT_TRUE(prompt->visibleRegion().contains(prompt->mapFrom(&window, titleButton->geometry().center())));
    // childAt() returns the innermost widget at the point, which may be a part of the prompt, so
    // both the prompt and its descendants count as a hit.
    QWidget* hit = window.childAt(titleButton->geometry().center());
    EXPECT_TRUE(hit == prompt || prompt->isAncestorOf(hit)) << "a click on the title bar reaches the prompt";
    // Shown again: the same place.
    prompt->close();
    // The same object is used again, so close() may hide the prompt but must not delete it.
    prompt->showPrompt(true, 0, 1);
    EXPECT_EQ(QRect(prompt->mapTo(&window, QPoint(0, 0)), prompt->size()), window.rect());
    // The prompt belongs to its page: it goes with it.
    delete stackPage;
    // The QPointer turns null when the prompt is destroyed, which makes its end visible here.
    EXPECT_TRUE(prompt.isNull());
}

TEST_F(PromptTest, ButtonsCloseSignalAndConfirmRunsItsActionLast) {
    PromptWidget prompt(&page, 0);
    QSignalSpy closed(&prompt, &PromptWidget::windowClosed);
    int runs = 0;
    bool hiddenWhenRun = false;
    // A value that no count can have, so it also shows if the action never ran.
    int closedSignalsWhenRun = -1;
    // The state is noted inside the action, because afterwards the prompt is hidden and the signal
    // sent whichever came first.
    prompt.setConfirmCallback([&] {
        ++runs;
        hiddenWhenRun = prompt.isHidden();
        closedSignalsWhenRun = closed.count();
    });

    prompt.showPrompt(true, 0, 0);
    child<QPushButton>(&prompt, "btnCancel")->click();
    EXPECT_TRUE(prompt.isHidden());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(runs, 0) << "Cancel never runs the action";

    prompt.showPrompt(true, 0, 0);
    child<QPushButton>(&prompt, "btnConfirm")->click();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(hiddenWhenRun);
    // One signal comes from the Cancel click and one from Confirm; a 1 here would mean that the
    // action ran before the second signal.
    EXPECT_EQ(closedSignalsWhenRun, 2) << "windowClosed comes before the action";

    // Without an action set, Confirm still has to close the prompt and send the signal.
    PromptWidget plain(&page, 0);
    QSignalSpy plainClosed(&plain, &PromptWidget::windowClosed);
    plain.showPrompt(false, 2, 2);
    child<QPushButton>(&plain, "btnConfirm")->click();
    EXPECT_TRUE(plain.isHidden());
    EXPECT_EQ(plainClosed.count(), 1);
}

TEST(LinkText, BuildsTheExactRichText) {
    // An empty list gives an empty string, not an empty html frame, and an item without an address
    // gets no href. The last case keeps "%1" in a text as it is: filling a template with chained
    // arg() calls would replace it with a later value.
    const struct {
        QList<LinkItem> items;
        const char* html;
    } cases[] = {
        {{}, ""},
        {{{"", "858A8D", "x"}}, "<html><head/><body><p><a style= 'color:#858A8D;' >x</a></p></body></html>"},
        {{{"https://a.example/t.html", "FFFFFF", "Terms"}, {"", "858A8D", " and "}},
         "<html><head/><body><p><a style= 'color:#FFFFFF;' href = 'https://a.example/t.html'>Terms</a>"
         "<a style= 'color:#858A8D;' > and </a></p></body></html>"},
        {{{"", "858A8D", "100%1 %2"}},
         "<html><head/><body><p><a style= 'color:#858A8D;' >100%1 %2</a></p></body></html>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Tools::buildLinkText(c.items), QString::fromUtf8(c.html));
}

class AgreementTest : public ::testing::Test {
protected:
    void SetUp() override { desktest::widgetApplication(); }
    // The language is set before the dialog is built, since the text is put together then. The
    // returned QString stays valid after the dialog is gone.
    QString contentFor(const char* language) {
        SettingManager::instance()->setLanguage(language);
        PromptDialog dialog;
        return dialog.findChild<QLabel*>("contentLabel")->text();
    }
    testsupport::TempDir dir;
    desktest::ScopedAppDir appDir{dir.path()};
};

TEST_F(AgreementTest, LinksLeadToTheConfiguredWebSite) {
    SettingManager::instance()->setWebSite("http://127.0.0.1:8080");
    // The path has /cn/ in it for English too; the setting replaces just the front part of the
    // address.
    EXPECT_TRUE(contentFor("EN").contains("href = 'http://127.0.0.1:8080/cn/terms/privacy.html'"))
        << contentFor("EN").toStdString();
}

TEST_F(AgreementTest, OrderFollowsTheLanguage) {
    const QString head = "<html><head/><body><p>";
    EXPECT_TRUE(contentFor("CN").startsWith(head + "<a style= 'color:#FFFFFF;' href = '"));
    EXPECT_TRUE(contentFor("CN").contains("/cn/terms/user_terms.html'>Lumo Terms of Use</a>"));
    EXPECT_TRUE(contentFor("CN").endsWith("<a style= 'color:#858A8D;' > are not checked</a></p></body></html>"));
    // Lower-case "cn" belongs to this group: the comparison is exact, so anything but "CN" begins
    // with the unchecked notice.
    for (const char* language : {"EN", "JP", "KO", "cn"}) {
        EXPECT_TRUE(contentFor(language).startsWith(head + "<a style= 'color:#858A8D;' > are not checked</a>"))
            << language;
    }
    const QList<LinkItem> items = PromptDialog::agreementItems("CN");
    // The indexing below needs four items, so a wrong size ends the test here. Links and plain
    // texts take turns, which leaves items 1 and 3 without an address.
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[2].address.endsWith("/cn/terms/privacy.html"));
    EXPECT_TRUE(items[1].address.isEmpty());
    EXPECT_TRUE(items[3].address.isEmpty());
}

TEST_F(AgreementTest, EnglishBeginsWithTheTranslationOfNotChecked) {
    QTranslator translator;
    ASSERT_TRUE(translator.load(BEAMDESK_BIN_DIR "/translations/veltserver_en.qm"));
    QCoreApplication::installTranslator(&translator);
    const QString text = contentFor("EN");
    // Looked up while the translator is still installed; after its removal this would give the
    // source text.
    const QString translated = QCoreApplication::translate("PromptDialog", " are not checked");
    QCoreApplication::removeTranslator(&translator);
    // If the file had no entry, both sides of the next check would hold the source text and it
    // would pass without any translation.
    EXPECT_NE(translated, " are not checked");
    EXPECT_TRUE(text.startsWith("<html><head/><body><p><a style= 'color:#858A8D;' >" + translated + "</a>"))
        << qPrintable(text);
}

TEST_F(AgreementTest, DialogFormAndBehaviour) {
    PromptDialog dialog;
    EXPECT_EQ(dialog.objectName(), "PromptDialog");
    EXPECT_EQ(dialog.size(), QSize(360, 176));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(dialog.styleSheet().contains("GrayRoundedButton")) << "the compiled-in style sheet";
    EXPECT_FALSE(dialog.styleSheet().contains(QChar(0)));
    // show() returns at once even for a modal dialog, so the button can be clicked from here
    // without a timer.
    dialog.show();
    dialog.findChild<QPushButton*>("knowButton")->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ToolTip, TakesThePicturesSizeAndShowsItsText) {
    desktest::widgetApplication();
    ToolTipWidegt tip;
    EXPECT_EQ(tip.objectName(), "ToolTipWidegt");
    EXPECT_EQ(tip.size(), QSize(231, 36));
    EXPECT_TRUE(tip.windowFlags() & Qt::FramelessWindowHint);
    // The text it starts with, before any setText call.
    EXPECT_EQ(tip.text(), QString::fromUtf8("无法识别"));
    // A mask gives the window an outline other than its plain rectangle.
    EXPECT_FALSE(tip.mask().isEmpty());
    tip.setText("unqualified");
    EXPECT_EQ(tip.text(), "unqualified");
}

}  // namespace
