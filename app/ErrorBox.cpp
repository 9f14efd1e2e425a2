#include "app/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <new>

namespace lanternix {
namespace {

ErrorSink& Sink() {
    static ErrorSink sink;
    return sink;
}

} // namespace

ErrorSink SetErrorSink(ErrorSink sink) { return std::exchange(Sink(), std::move(sink)); }

QString CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("内存不足");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

void ShowErrorBox(const QString& message) {
    if (Sink()) {
        Sink()(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace lanternix
