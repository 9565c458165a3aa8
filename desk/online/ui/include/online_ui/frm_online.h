// The online window frmOnline: live counts of an ONLINE detector as protocol
// lines, the two-state switch with its lamp, the interval and interim
// commands, and saving the protocol. The window is thin: its handlers go to
// the OnlineSession (online/online_session.h), which keeps the protocol and
// talks to the port; the window is its OnlineView.
#pragma once

#include "online/online_session.h"

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QWidget>

class QCheckBox;
class QPushButton;
class QTimer;

namespace tavrix::online_ui {

// The protocol memo Memo1: the session's lines, read-only, with a vertical
// scroll bar. It shows the lines from the session's own text and lays out
// only those in sight, so a protocol of days costs a few bytes a line
// beyond its text.
class TMemo : public QListView {
public:
    TMemo(const online::OnlineSession& session, QWidget* parent);
    // The memo emptied, or one line added at its end (already in the session).
    void cleared();
    void added();
    int lineCount() const;
    // The lines joined with line feeds.
    QString toPlainText() const;

private:
    class Lines : public QAbstractListModel {
    public:
        explicit Lines(const online::OnlineSession& session) : session_(session) {}
        int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows; }
        QVariant data(const QModelIndex& index, int role) const override;
        const online::OnlineSession& session_;
        int rows = 0;
        friend class TMemo;
    };
    Lines lines_;
};

// The status lamp Shape1: a circle in the lamp's colour.
class TShape : public QWidget {
public:
    explicit TShape(QWidget* parent = nullptr) : QWidget(parent) {}
    void setBrushColor(const QColor& color);
    QColor brushColor() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::white;
};

class TfrmOnline : public QWidget, public online::OnlineView {
public:
    explicit TfrmOnline(online::OnlineContext context, QWidget* parent = nullptr);
    void setMainWindow(QWidget* frmMain) { frmMain_ = frmMain; }

    online::OnlineSession& session() { return session_; }

    // --- handlers ---
    void FormActivate() { session_.FormActivate(); }
    void FormShow() { session_.FormShow(); }
    void Button1Click();
    void Button2Click() { session_.Button2Click(); }
    void Button3Click() { session_.Button3Click(); }
    void Button4Click() { session_.Button4Click(); }
    void Button5Click() { session_.Button5Click(); }
    void Button6Click() { session_.Button6Click(); }
    void Button7Click() { session_.Button7Click(); }
    void Button8Click() { session_.Button8Click(); }
    void Button9Click() { session_.Button9Click(); }
    void CheckBox1Click() { session_.CheckBox1Click(); }
    void Timer1Timer() { session_.Timer1Timer(); }

    // --- OnlineView ---
    void setTimer(bool on) override;
    void minimizeToMain() override;
    void showSwitch(const online::SwitchLook& look) override;
    void protocolCleared() override;
    void lineAdded(const std::string& line) override;
    void setAutoSaveChecked(bool checked) override;
    void repaintWindow() override;

    // --- controls, under their designer names; the window owns them ---
    TMemo* Memo1 = nullptr;
    QPushButton* Button2 = nullptr;
    TShape* Shape1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();

    online::OnlineSession session_;
    QWidget* frmMain_ = nullptr;
};

} // namespace tavrix::online_ui
