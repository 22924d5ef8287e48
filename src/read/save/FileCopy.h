#pragma once
// Copying a file over a target that may exist: the bytes are written beside the target and
// renamed over it, so a failed copy leaves the old target as it was and never a half file.

#include <QString>

namespace tarvio {

// How a question of a file operation is answered: asked through Interaction, or given
// beforehand (tarvio-cli, scripted runs).
enum class SaveAnswer { Ask, Yes, No };

// Copies source to target, replacing target when it exists (its permissions are kept,
// a new file gets the usual ones), and takes every execute bit away: a copied attachment
// is never a program. When the bytes cannot be read or written the target is left as it
// was; *error (when given) says why.
bool copyFileOver(const QString &source, const QString &target, QString *error = nullptr);

} // namespace tarvio
