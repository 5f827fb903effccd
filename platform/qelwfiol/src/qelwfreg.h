// qelwfreg.h - the cabinet registrations in the registry (inside qelwfiol).
//
// Under kQelwfListKey: the REG_SZ value CabinetDirectory (the installed cabinets' directory,
// written by the set-up) and one subkey per registration, named by its FioId in decimal, with
// Path (REG_SZ), Comment (REG_SZ) and FolderCreation (REG_DWORD).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QelwfRegistration {
  uint32_t fioId = 0;
  std::string path;
  std::string comment;
  int32_t folderCreation = 0;
};

// Every well-formed registration in ascending FioId; subkeys whose name is not a FioId from 1 to
// 99 or that have no Path are traced and passed over. A missing list key is an empty list.
// QELWF_RC_OK or QELWF_RC_REGISTRY.
int qelwfReadRegistrations(std::vector<QelwfRegistration>* out);

// Writes one new registration whole, in one transaction. A subkey of that number without a
// Path (left over; the reading passes it over) is replaced. A subkey with a Path is another
// registration, made by another list since this one was loaded: nothing is written, *taken is
// set and the result is QELWF_RC_REGISTRY.
int qelwfWriteRegistration(const QelwfRegistration& r, bool* taken);

// Rewrites Comment and FolderCreation of an existing registration, in one transaction.
int qelwfWriteDescription(uint32_t fioId, const std::string& comment, int32_t folderCreation);

// Deletes one registration; a registration that is not there is no failure.
int qelwfDeleteRegistration(uint32_t fioId);

// Deletes every registration subkey (CabinetDirectory stays), in one transaction.
int qelwfDeleteAllRegistrations();

// The value CabinetDirectory, "" when it is missing or unreadable.
std::string qelwfReadCabinetDirectory();

// Cuts a comment to at most kQelwfMaxComment bytes, never inside a UTF-8 character.
void qelwfCutComment(std::string* comment);

// Parses a subkey name as a FioId (decimal digits only, 1 to 99); 0 when it is not one.
uint32_t qelwfParseFioId(const std::string& name);
