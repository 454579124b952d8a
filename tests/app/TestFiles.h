// Files and controls of the window tests.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <gtest/gtest.h>

#include <string_view>

namespace brimolet::test {

// Writes the bytes to a new file at path; returns the path.
inline QString WriteFile(const QString& path, std::string_view bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
}

// What the file holds; empty when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The window's control of that object name; a test fails without it.
template <class T>
T* FindControl(const QObject* window, const char* name) {
    T* control = window->findChild<T*>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

}  // namespace brimolet::test
