#ifndef PROMPTDIALOG_H
#define PROMPTDIALOG_H

#include <QDialog>
#include <QList>

#include "CommonClasses/LinkTextBuilder.h"

class QVBoxLayout;
class WhiteS18CenterLabel;
class LinkS14LeftLabel;
class GrayS16RoundedButton;

// The modal notice that the user agreement has not been accepted, with links to the
// terms of use and the privacy policy.
class PromptDialog : public QDialog {
    Q_OBJECT
public:
    explicit PromptDialog(QWidget* parent = nullptr);

    // The agreement line's pieces in the order of the given language setting.
    static QList<LinkItem> agreementItems(const QString& language);

    static constexpr int kWidth = 360;
    static constexpr int kHeight = 176;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildForm();
    void loadStyleSheet();

    QVBoxLayout* verticalLayout_2 = nullptr;
    WhiteS18CenterLabel* titleLabel = nullptr;
    LinkS14LeftLabel* contentLabel = nullptr;
    GrayS16RoundedButton* knowButton = nullptr;
};

#endif  // PROMPTDIALOG_H
