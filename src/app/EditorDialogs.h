// What the song's text asks the user, behind a seam that tests answer:
// where to save it, and whether to save changes before they would be lost.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace brimolet {

enum class UnsavedAnswer { Save, Discard, Cancel };

class EditorDialogs {
public:
    virtual ~EditorDialogs() = default;
    // The path to save the song as, starting at `suggested`; nothing when
    // cancelled.
    virtual std::optional<QString> SaveAs(QWidget* parent, const QString& suggested) = 0;
    // Asked before the changes to the song `name` would be lost.
    virtual UnsavedAnswer AskToSave(QWidget* parent, const QString& name) = 0;
};

inline constexpr char SaveDialogTitle[] = "Save the song as ...";
inline constexpr char UnsavedQuestion[] = "The song %1 has changes that are not saved.";

class QtEditorDialogs : public EditorDialogs {
public:
    std::optional<QString> SaveAs(QWidget* parent, const QString& suggested) override;
    UnsavedAnswer AskToSave(QWidget* parent, const QString& name) override;
};

}  // namespace brimolet
