// What the window tests share: the offscreen application (made by
// AppTestMain.cpp), a working folder of their own, the error box read
// through its seam, and controls found by their names.
#pragma once

#include "app/ErrorBox.h"

#include "TempDir.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace lanternix::testing {

// Collects the messages the error box would show.
class ErrorCatcher {
public:
    ErrorCatcher() {
        previous_ = SetErrorSink([this](const QString& message) { messages.push_back(message); });
    }
    ~ErrorCatcher() { SetErrorSink(previous_); }
    QStringList messages;

private:
    ErrorSink previous_;
};

// A working folder for setting.ini and the working pictures, for the
// length of one test.
class WorkHome {
public:
    WorkHome() { ::setenv("LANTERNIX_HOME", dir.path().c_str(), 1); }
    ~WorkHome() { ::unsetenv("LANTERNIX_HOME"); }
    std::string file(const std::string& name) const { return dir.file(name); }
    TempDir dir;
};

template <class T>
T* Find(const QWidget* root, const char* name) {
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (!found) ADD_FAILURE() << "no control named " << name;
    return found;
}

} // namespace lanternix::testing
