#ifndef LUMBASEWIDGET_H
#define LUMBASEWIDGET_H

#include <QString>
#include <QWidget>

// The base of Beamdesk's windows: no system frame, a translucent background and a
// style sheet per window from the skin folder. The constructor calls none of the
// three set-up steps; each window calls them from its own constructor, once its form
// (and so every object name a style sheet refers to) exists.
class lumBaseWidget : public QWidget {
    Q_OBJECT
public:
    explicit lumBaseWidget(QWidget* parent = nullptr);

    virtual void initStyle();
    virtual void initWidgets();
    virtual void initConnections();

    // The widget's style sheet becomes its skin file's text; no file gives an empty
    // sheet (the framework's own look), without a message.
    static void loadSkin(QWidget* widget, const QString& skin);
};

#endif  // LUMBASEWIDGET_H
