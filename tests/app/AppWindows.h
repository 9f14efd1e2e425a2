// The two windows as the program makes them, with their controls reached by
// name.
#pragma once

#include "AppTest.h"

#include "app/MainUnit.h"
#include "app/PrevUnit.h"

#include <QAbstractButton>
#include <QPoint>
#include <QTest>

namespace lanternix::testing {

struct Windows {
    explicit Windows(QStringList arguments = {}) : form(std::move(arguments), &preview) { form.show(); }
    ~Windows() { preview.hide(); }

    template <class T>
    T* get(const char* name) { return Find<T>(&form, name); }
    bool shown(const char* name) { return get<QWidget>(name)->isVisible(); }
    void click(const char* name) { get<QAbstractButton>(name)->click(); }
    void clickPicture(const char* name) { QTest::mouseClick(get<QWidget>(name), Qt::LeftButton, {}, QPoint(20, 20)); }

    TPrevForm preview;
    TForm1 form;
};

} // namespace lanternix::testing
