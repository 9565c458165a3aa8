// Building a window's controls the way its designer placed them: each under
// its designer name as object name, at a fixed place and size.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace tavrix::forms {

// A control of type T named `name` in `parent` at x, y with width w and height h.
template <typename T>
T* make(const char* name, QWidget* parent, int x, int y, int w, int h)
{
    auto* control = new T(parent);
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(x, y, w, h);
    return control;
}

// A control with a caption (a button, a check box, a radio button).
template <typename T>
T* titled(const char* name, const char* text, QWidget* parent, int x, int y, int w, int h)
{
    auto* control = make<T>(name, parent, x, y, w, h);
    control->setText(QString::fromUtf8(text));
    return control;
}

inline QPushButton* button(const char* name, const char* text, QWidget* parent, int x, int y, int w, int h)
{
    return titled<QPushButton>(name, text, parent, x, y, w, h);
}

// A label of plain text (no markup is read from it).
inline QLabel* label(const char* name, const char* text, QWidget* parent, int x, int y, int w, int h)
{
    auto* l = titled<QLabel>(name, text, parent, x, y, w, h);
    l->setTextFormat(Qt::PlainText);
    return l;
}

inline QGroupBox* group(const char* name, const char* title, QWidget* parent, int x, int y, int w, int h)
{
    auto* g = make<QGroupBox>(name, parent, x, y, w, h);
    g->setTitle(QString::fromUtf8(title));
    return g;
}

} // namespace tavrix::forms
