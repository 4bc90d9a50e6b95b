/*
 * Reads and writes the program's settings through one QSettings, one group at a time: OpenSection
 * enters a group, the Read and Write calls act inside it, and CloseSection leaves it and syncs.
 * Reads never fail; a missing or unreadable value yields the caller's default.
 */
#include "shell/QuorRegistry.h"

namespace quor {

TQuorRegistry::TQuorRegistry()
    : Settings_(QSettings::NativeFormat, QSettings::UserScope, "Vandrel", "QuorReader1") {}

bool TQuorRegistry::OpenSection(const QString& Name, bool CanCreate) {
  // Leaving any open group first keeps groups from nesting.
  CloseSection();
  if (Settings_.status() == QSettings::AccessError) return false;
  // Writing needs only a writable store; reading needs the group to exist already.
  if (CanCreate ? !Settings_.isWritable() : !Settings_.childGroups().contains(Name)) return false;
  Settings_.beginGroup(Name);
  Open_ = true;
  return true;
}

void TQuorRegistry::CloseSection() {
  if (!Open_) return;
  Settings_.endGroup();
  Open_ = false;
  Settings_.sync();
}

QString TQuorRegistry::ReadStringDef(const QString& Name, const QString& Default) const {
  if (!Settings_.contains(Name)) return Default;
  const QVariant value = Settings_.value(Name);
  return value.canConvert<QString>() ? value.toString() : Default;
}

bool TQuorRegistry::ReadBoolDef(const QString& Name, bool Default) const {
  if (!Settings_.contains(Name)) return Default;
  const QString text = Settings_.value(Name).toString().trimmed();
  if (text.compare("true", Qt::CaseInsensitive) == 0) return true;
  if (text.compare("false", Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const qlonglong number = text.toLongLong(&ok);
  // Any case of true or false is accepted, else an integer: "2" gives true, "yes" gives Default.
  return ok ? number != 0 : Default;
}

int TQuorRegistry::ReadIntegerDef(const QString& Name, int Default) const {
  if (!Settings_.contains(Name)) return Default;
  bool ok = false;
  const int number = Settings_.value(Name).toString().trimmed().toInt(&ok);
  return ok ? number : Default;
}

void TQuorRegistry::WriteString(const QString& Name, const QString& Value) {
  Settings_.setValue(Name, Value);
}

void TQuorRegistry::WriteBool(const QString& Name, bool Value) {
  // Stored as a number so that ReadBoolDef reads it back through toLongLong.
  Settings_.setValue(Name, Value ? 1 : 0);
}

void TQuorRegistry::WriteInteger(const QString& Name, int Value) {
  Settings_.setValue(Name, Value);
}

}  // namespace quor
