// The desktop program's settings, kept per user under "Vandrel/QuorReader1" with one group per
// section: on Windows the registry key HKEY_CURRENT_USER\Software\Vandrel\QuorReader1, elsewhere
// Qt's per-user settings file ($XDG_CONFIG_HOME/Vandrel/QuorReader1.conf on Linux, the
// preferences file com.vandrel.QuorReader1.plist on macOS).
#pragma once

#include <QSettings>
#include <QString>

namespace quor {

class TQuorRegistry {
 public:
  TQuorRegistry();
  TQuorRegistry(const TQuorRegistry&) = delete;
  TQuorRegistry& operator=(const TQuorRegistry&) = delete;

  // Opens the section Name (closing one still open); with CanCreate it is made when missing.
  // False when the store cannot be read or, with CanCreate, not written; without CanCreate also
  // when the section is missing.
  bool OpenSection(const QString& Name, bool CanCreate);
  // Closes the open section and writes the changes through to the store.
  void CloseSection();

  // The value Name of the open section, or Default when it is absent or of no fitting kind (a
  // number that does not read as one, for instance).
  QString ReadStringDef(const QString& Name, const QString& Default) const;
  bool ReadBoolDef(const QString& Name, bool Default) const;
  int ReadIntegerDef(const QString& Name, int Default) const;

  void WriteString(const QString& Name, const QString& Value);
  // Stored as the number 0 or 1 (a DWORD in the registry).
  void WriteBool(const QString& Name, bool Value);
  void WriteInteger(const QString& Name, int Value);

 private:
  QSettings Settings_;
  bool Open_ = false;
};

}  // namespace quor
