// Engine calls of database maintenance, the .azt and database imports, the
// template comparison, duplicate and stereo lists and the CAS services.
// Same conventions as engine.h.
#pragma once

#include <filesystem>
#include <string>

#include <QImage>

#include "engine/engine_types.h"

// --- Import ------------------------------------------------------------------
int32_t UPDATEAZTFILE(const std::filesystem::path& file, const std::filesystem::path& reportFile,
                      int32_t session);
int32_t UPDATE0ZTFILE(const std::filesystem::path& reportFile, int32_t reserved,
                      int32_t sourceSession, int32_t session);

// --- Packing, index, verification and rebuild ----------------------------------
// -1 done; any other value an error.
int32_t PACKDATABASEZT(const std::filesystem::path& target, int32_t session);
int32_t CREATEINDEX(int32_t session);
int32_t REMAKEREFSINDEX(int32_t session);
// Long.  The number of problems found, or an error.
int32_t VERIFYDATASTRUCTURE(const std::filesystem::path& reportFile, int32_t reserved,
                            int32_t session);
// Long.  The number of repairs, or an error.
int32_t REBUILDDATASTRUCTURE(const std::filesystem::path& reportFile, int32_t reserved,
                             int32_t session);

// --- Reports on structures and the template comparison ---------------------------
// Long; Read on both sessions.  flag -1 the full report, 0 the summary.
int32_t COMPAREDATABASES(const std::filesystem::path& reportFile, int32_t flag,
                         int32_t templateSession, int32_t session);
// Long; Master.  The number of rows.
int32_t UNIQUESTRUCTURE(const std::filesystem::path& reportFile, PairList& pairs,
                        int32_t maxRows, int32_t session);
// Direct; Read.  The number of rows.
int32_t MAKESTEREOLIST(const HitBitmap& compounds, PairList& triples, int32_t maxRows,
                       int32_t session);
// Direct; Read.
int32_t LISTISOMERS(const std::filesystem::path& reportFile, int32_t session);

// --- CAS services ------------------------------------------------------------------
// Long; Read.  The number of findings.
int32_t MODULEVERIFYCASRN(const std::filesystem::path& reportFile, int32_t session);
// Long; no database needed.  The number of records written.
int32_t PRECOMPILECASLIST(const std::filesystem::path& listing, const std::filesystem::path& output,
                          int32_t session);
// Direct; no database needed.  Result 0; the verdict is never empty.
int32_t MODULECHECKSINGLECASRN(const std::string& number, std::string& verdict, int32_t session);
// Direct.  -1 on every failure, else the number of pairs stored.
int32_t MODULECREATECASDR(const std::filesystem::path& source, const std::filesystem::path& reportFile,
                          const std::filesystem::path& dataFolder, int32_t session);
// The number of pairs written, negative on failure.
int32_t MODULEEXPORTCASDR(const std::filesystem::path& target, int32_t session);

// --- The references index and the start-up image -------------------------------------
// Long; Master.  The number of references listed.
int32_t REPORTREFERENCES(const std::filesystem::path& reportFile, int32_t session);
// Master.  0 stored; otherwise the reason in message (at most 200 characters).
int32_t MAKESPLASH(const std::filesystem::path& imageFile, std::string& message, int32_t session);
// Master.  0 also when no image was stored; nothing changes on an error.
int32_t REMOVESPLASH(int32_t session);
