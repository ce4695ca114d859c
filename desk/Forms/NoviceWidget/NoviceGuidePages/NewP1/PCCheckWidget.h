#ifndef PCCHECKWIDGET_H
#define PCCHECKWIDGET_H

#include <QString>
#include <QWidget>

#include "CommonClasses/ToolTipWidegt.h"

class Config;
class GrayS16CenterLabel;
class GrayS16RoundedButton;
class LinkS14LeftLabel;
class PromptWidget;
class QCheckBox;
class QFrame;
class QLabel;
class WhiteS26CenterLabel;
class WithToolTipLabel;

// Guide page 1: the PC's graphics card, processor, memory and system beside the
// minimum, a summary sentence, the old-driver warning, and the agreement box that
// must be ticked before the guide goes on.
class PCCheckWidget : public QWidget {
    Q_OBJECT
public:
    explicit PCCheckWidget(QWidget* parent = nullptr);

    // The summary's source text for the four levels (2 and 3 meet the minimum, 1 is
    // below it, anything else is not identified).
    static const char* summaryKey(int osLevel, int graphicsLevel, int cpuLevel, int memoryLevel);
    bool isBelowMinimum() const { return belowMinimum; }

    static constexpr int kWidth = 800;
    static constexpr int kHeight = 540;

signals:
    void nextButtonClicked();

public slots:
    void onNextButtonClicked();
    void onConfigUpdate();
    void onLabelEnterOrLeave(bool isIn);

private:
    void buildForm();
    QWidget* buildCheckFrame();
    void setAgreementLine();
    void loadStyleSheet();
    void offerDriverUpdate();

    WhiteS26CenterLabel* titleLabel = nullptr;
    GrayS16CenterLabel* hint1Label = nullptr;
    QFrame* checkFrame = nullptr;
    QLabel* userPCTitleLabel = nullptr;
    QLabel* graphicsTitletLabel = nullptr;
    QLabel* graphicsContentLabel = nullptr;
    WithToolTipLabel* graphicsResultLabel = nullptr;
    QLabel* CPUTitleLabel = nullptr;
    QLabel* CPUContentLabel = nullptr;
    WithToolTipLabel* CPUResultLabel = nullptr;
    QLabel* memoryTitleLabel = nullptr;
    QLabel* memoryContentLabel = nullptr;
    WithToolTipLabel* memoryResultLabel = nullptr;
    QLabel* OSTitleLabel = nullptr;
    QLabel* OSContentLabel = nullptr;
    WithToolTipLabel* OSResultLabel = nullptr;
    QFrame* checkLine = nullptr;
    QLabel* baseConfigLabel = nullptr;
    QLabel* graphicsBaseLabel = nullptr;
    QLabel* CPUBaseLabel = nullptr;
    QLabel* memoryBaseLabel = nullptr;
    QLabel* OSBaseLabel = nullptr;
    QLabel* hintIconLabel = nullptr;
    QLabel* hint2Label = nullptr;
    QCheckBox* protocolCheckBox = nullptr;
    LinkS14LeftLabel* checkBoxLabel = nullptr;
    GrayS16RoundedButton* nextButton = nullptr;

    Config* config = nullptr;
    bool belowMinimum = false;
    PromptWidget* driverPrompt = nullptr;
    ToolTipWidegt toolTip{this};
};

#endif  // PCCHECKWIDGET_H
