// The engine library's flat calls.  Every call returns int32_t; texts are
// Latin-1 byte strings; the session is the last argument where there is one,
// but for SETDRAWING, where the session whose drawing it sets follows it,
// and RELEASESECONDARYUSER, where the main client that owns the released
// session follows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>

#include "engine/engine_types.h"

// --- Session and connection ---------------------------------------------
int32_t GETTESTSTRING(std::string& probe);
int32_t GETCLIENTID(int32_t& clientId);
int32_t CONNECTCLIENT(int32_t interfaceVersion, int32_t& engineVersion, int32_t clientId,
                      int32_t& mainClient);
int32_t SETMESSAGEADDRESS(CommandSink sink, int32_t session);
int32_t FREECLIENT(int32_t mainClient);
int32_t GETSECONDARYUSERID(int32_t mainClient);
int32_t RELEASESECONDARYUSER(int32_t session, int32_t mainClient);
int32_t SETGRAPHICOPTIONS(int32_t maxBondScreenMm, int32_t maxBondPrinterMm,
                          int32_t casAbbreviation, int32_t session);
int32_t GETSERVERSTATUS(std::string& text, int32_t session);
int32_t CANCELSEARCHADDRESS(ProgressTarget target, int32_t session);
int32_t GETSEARCHINGSTATUS(std::string& text, int32_t& percent, int32_t session);
int32_t CANCELSEARCH(int32_t session);
int32_t GETENGINEMESSAGE(std::string& message, int32_t session);

// --- Database files --------------------------------------------------------
int32_t CREATEDATABASEZT(const std::filesystem::path& file, const std::string& copyright,
                         const std::string& info, const std::string& readPassword,
                         const std::string& editPassword, const std::string& masterPassword,
                         int32_t attributes, int32_t session);
int32_t OPENDATABASEZT(const std::filesystem::path& file, std::string& copyright, std::string& info,
                       const std::string& loginName, const std::string& password,
                       int16_t openKind, int32_t& databaseId, int32_t& attributes,
                       int32_t session);
int32_t CLOSEDATABASEZT(int32_t session);
// What the session's last open did beside the file or offers to do, for the
// user: a log of another file set aside, or (with AttrLogUnplaced in the
// open's attributes) the question whether to read in a log that cannot be
// told to be the file's.  Empty when nothing.
int32_t GETOPENNOTICE(std::string& notice, int32_t session);
// Reads in the log that a master's main open found and could not tell to
// be the file's (AttrLogUnplaced): keeps a copy of the file as it is beside
// it, then opens the file with the log at the same level.  0 with the
// copy's name in the engine message, and the texts and the attribute word
// as the open gives them; otherwise the session is left closed and the log
// as it was.
int32_t READINLOGZT(std::string& copyright, std::string& info, int32_t& attributes, int32_t session);
// SQLite's quick check of the session's main database (Read level or above)
// in the background; the close stops it.  Its outcome comes once through the
// command sink, on the window thread: SignalFileSound, or SignalFileDamaged
// with the finding in the engine message.  A check that could not read the
// file to the end sends nothing.  Result 0, also while a check of the open
// runs already.
int32_t CHECKDATABASEZT(int32_t session);
int32_t FLUSHDATABASEZT(int32_t session);
int32_t STOREINDEX(int32_t session);

// --- Counts and attributes -------------------------------------------------
int32_t GETDATABASECOUNTS(int32_t& compoundCount, int32_t& propertyCount,
                          int32_t& referenceCount, int32_t session);
int32_t GETDATABASEATTRIBUTES(int32_t& passwordsSet, int32_t session);
int32_t PUTDATABASEATTRIBUTES(const std::string& copyright, const std::string& info,
                              const PasswordChange& readPassword,
                              const PasswordChange& editPassword,
                              const PasswordChange& masterPassword,
                              int32_t& attributes, int32_t session);
int32_t GETREFDATACOUNTS(std::vector<ReferenceType>& types, int32_t session);

// --- Element and isotope data --------------------------------------------
int32_t GETELEMENTINFO(int16_t atomicNumber, std::string& symbol, double& mass, int16_t& kind,
                       std::string* name = nullptr);
int32_t GETNUCLEONINFO(int32_t table, int16_t atomicNumber, int16_t index, NucleonInfo& info);

// --- Structure drawings ------------------------------------------------------
class DeviceContext;

int32_t SETDRAWING(int16_t kind, int32_t number, int16_t flipX, int16_t flipY, int16_t angle,
                   int32_t options, int32_t session, int32_t target = 0);
int32_t CALLDRAWING(int32_t slot, int16_t flipX, int16_t flipY, int16_t angle, int32_t session);
int32_t SAVEDRAWING(int32_t slot, int32_t session);
int32_t FREEDRAWING(int32_t slot, int32_t session);
int32_t GETSTRUCTURECOUNTS(int32_t& atoms, int32_t& bonds, int32_t session);
int32_t GETSTRUCTUREXY(int32_t mode, std::vector<DrawingAtom>& atoms,
                       std::vector<DrawingBond>& bonds, int32_t session);
int32_t ADDDRAWING(int32_t slot, int32_t placement, int32_t session);
int32_t PUTSTRUCTUREOBJECT(const std::string& command, std::string& answer, int32_t session);
int32_t GETSTRUCTUREOBJECT(int32_t kind, int32_t number, std::string& text, int32_t session);
int32_t MANIPULATESTRUCTURE(int32_t shiftX, int32_t shiftY, double scale, int32_t centreX,
                            int32_t centreY, int32_t rotation,
                            const std::vector<int16_t>& selection, int32_t session);
int32_t SETCONNE(const std::vector<DrawingAtom>& atoms, const std::vector<DrawingBond>& bonds,
                 int32_t session);
// Long.  Flags: ConnSearchFlag.
int32_t SEARCHCOMPBYCONN(int32_t& hitCount, HitBitmap& hits, int32_t flags, int32_t session);
// A structure search is coming (the query sketcher or the structure editor
// opens): the screen of the session's database begins to be read in the
// background, unless it is held or being read.  An open reads nothing of it,
// so that a session that never searches by structure never pays for it.
// 0, or the session's refusal (no session, no database, no read rights).
int32_t PREPARESTRUCTURESEARCH(int32_t session);

// --- Structure files -----------------------------------------------------------
int32_t READDISKMOLFILE(const std::filesystem::path& file, std::string& message, int32_t session);
int32_t READDISKSKCFILE(const std::filesystem::path& file, std::string& message, int32_t session);
int32_t READDISKPLTFILE(const std::filesystem::path& file, std::string& message, int32_t session);
int32_t SAVEMOLFILE(const std::filesystem::path& file, std::string& message, int32_t session);
int32_t SAVESKCFILE(const std::filesystem::path& file, std::string& message, int32_t session);
int32_t SAVEPLTFILE(const std::filesystem::path& file, std::string& message, int32_t session);
int32_t SAVEWMFFILE(const std::filesystem::path& file, int32_t drawingOptions,
                    std::string& message, int32_t session);

// --- Rendering and metafiles ---------------------------------------------------
int32_t DRAWSTRUCTUREDC(DeviceContext& dc, const EngineRect& box, int32_t flags, int32_t session);
int32_t DRAWBONDDC(DeviceContext& dc, int32_t type, const EngineRect& cell, int32_t session);
int32_t WRITETEXTVB(DeviceContext& dc, const std::string& text, int32_t mode,
                    int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
int32_t PLAYMEMMETAFILE(const EngineRect& rect, DeviceContext& dc, int32_t handle);
int32_t REMOVEMETAFILE(int32_t handle);
int32_t COPYWMF(int32_t drawingOptions, int32_t session);
int32_t COPYRTF(const std::string& text);
int32_t READCLIPBOARDSTRUCTURE(int32_t target, int32_t session);
int32_t SETMETAFILETOCLIPBOARD(int32_t handle);

// --- Records: reads --------------------------------------------------------
int32_t GETSINGLECOMPOUND(int32_t compound, int32_t& registryNumber, std::string& label,
                          int16_t& structureKind, int32_t& structureNumber,
                          int32_t& firstProperty, std::string& names, std::string& formula,
                          int32_t& casNumber, int32_t& massThousandths, int32_t session);
int32_t GETSINGLEPROPERTY(int32_t property, int32_t& compound, int32_t& reference,
                          std::string& compoundLabel, std::string& referenceLabel,
                          std::string& text, int32_t& nextProperty, int32_t flags,
                          int16_t& binaryKind, int32_t& binaryValue, int32_t session);
int32_t GETSINGLEREFERENCE(int32_t reference, std::string& label, std::string& text,
                           int32_t flags, int32_t session);

// --- Records: stamps and registration ---------------------------------------
int32_t GETRECORDSTAMP(int16_t kind, int32_t number, int64_t& stamp, int32_t session);
int32_t REGISTERCOMPOUNDMANUAL(int32_t& compound, int32_t slot, int16_t mirrorX,
                               int16_t mirrorY, int16_t degrees, const std::string& text,
                               std::string& answer, int32_t& flags, int64_t expectedStamp,
                               int32_t session);
int32_t REGISTERREFERENCEMANUAL(int32_t& reference, const std::string& text,
                                std::string& answer, int32_t& flags, int64_t expectedStamp,
                                int32_t session);

// --- Records: delete and redefine ---------------------------------------------
int32_t DELETECOMPOUND(int32_t compound, int32_t session);
int32_t DELETEPROPERTY(int32_t property, int32_t session);
int32_t DELETEREFERENCE(int32_t reference, int32_t session);
int32_t REDEFINEPROPERTY(int32_t property, int32_t compound, int32_t reference,
                         const std::string& oldText, const std::string& newText, int32_t mode,
                         int32_t session);

// --- Labels ----------------------------------------------------------------
int32_t LABELCOMPTOCURR(std::string& label, int32_t session);
int32_t LABELREFSTOCURR(std::string& label, int32_t session);
int32_t CONVERTTOASCII(const std::string& text, std::string& plain);
int32_t CONVERTTORTF(const std::string& text, std::string& plain);

// --- Searches --------------------------------------------------------------
int32_t SEARCHCOMPBYNAME(int32_t& hitCount, HitBitmap& hits, const std::string& nameQuery,
                         int32_t session);
int32_t SEARCHCOMPBYFORMULA(int32_t& hitCount, HitBitmap& hits, const FormulaBounds& formulaMin,
                            const FormulaBounds& formulaMax, int32_t session);
int32_t SEARCHCOMPBYID(int32_t& hitCount, HitBitmap& hits, int32_t massLow, int32_t massHigh,
                       int32_t registrationNumber, const std::string& casText,
                       const std::string& registrationDate, int32_t registrationClient,
                       std::string& report, int32_t session);
int32_t SEARCHPROPBYID(int32_t& hitCount, HitBitmap& hits, int32_t compound, int32_t reference,
                       const std::string& registrationDate, int32_t registrationClient,
                       std::string& report, int32_t session);
int32_t SEARCHREFSBYID(int32_t& hitCount, HitBitmap& hits, int32_t registrationNumber,
                       const std::string& casAnText, const std::string& registrationDate,
                       int32_t registrationClient, std::string& report, int32_t session);

// --- Extraction and bit operations -------------------------------------------
int32_t COUNTBITS(const HitBitmap& bits);
int32_t EXTRACTCOMPFROMPROP(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                            int32_t session);
int32_t EXTRACTCOMPFROMREF(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                           int32_t session);
int32_t EXTRACTPROPFROMCOMP(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                            int32_t session);
int32_t EXTRACTPROPFROMREF(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                           int32_t session);
int32_t EXTRACTREFFROMCOMP(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                           int32_t session);
int32_t EXTRACTREFFROMPROP(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                           int32_t session);

// --- Import ------------------------------------------------------------------
int32_t ANALYSESDF(const std::filesystem::path& file, std::string& report, int16_t& percent,
                   int32_t session);
int32_t GETIMPORTFIELDS(std::vector<ImportFieldEntry>& sdFields,
                        std::vector<ImportFieldEntry>& databaseFields, int32_t session);
int32_t PUTIMPORTFIELDS(const std::vector<ImportFieldEntry>& sdFields, int32_t session);
int32_t UPDATESDFFILE(const std::filesystem::path& file, const std::filesystem::path& reportFile,
                      int32_t importOptions, int32_t& hitCount, HitBitmap& problems,
                      int32_t session);
int32_t UPDATERDFFILE(const std::filesystem::path& file, const std::filesystem::path& reportFile,
                      int32_t session);
int32_t UPDATERXNFILE(const std::filesystem::path& file, const std::filesystem::path& reportFile,
                      int32_t reserved, int32_t session);
int32_t UPDATEMOLFILE(const std::filesystem::path& file, const std::filesystem::path& reportFile,
                      int32_t reserved, int32_t session);
int32_t UPDATEPDBFILE(const std::filesystem::path& file, const std::filesystem::path& reportFile,
                      int32_t reserved, int32_t session);
int32_t UPDATESKCFILE(const std::filesystem::path& file, const std::filesystem::path& reportFile,
                      int32_t reserved, int32_t session);
int32_t UPDATEPLTFILE(const std::filesystem::path& file, const std::filesystem::path& reportFile,
                      int32_t reserved, int32_t session);

// --- Property and user definitions ------------------------------------------
int32_t GETPROPERTYDEFINITIONCOUNTS(int32_t session);
int32_t GETPROPERTYDEFINITIONS(std::vector<PropertyDefinition>& definitions, int32_t session);
int32_t SETPROPERTYDEFINITIONS(const std::vector<PropertyDefinition>& definitions,
                               int32_t session);
int32_t GETUSERCOUNT(int32_t session);
int32_t GETUSERDEFINITIONS(std::vector<UserDefinition>& users, int32_t session);
int32_t PUTUSERDEFINITIONS(const std::vector<UserDefinition>& users, int32_t session);

// --- Registry numbers ----------------------------------------------------------
int32_t GETMAXREGNUMS(int32_t& compoundMax, int32_t& referenceMax, int32_t session);
int32_t CREATECOMPREG(int32_t start, int32_t session);
int32_t CREATEREFSREG(int32_t start, int32_t session);
int32_t REMOVECOMPREG(int32_t session);
int32_t REMOVEREFSREG(int32_t session);

// --- Import of every file type, maintenance, structure lists, template database, CAS services ---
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

// --- Sorting and reports of the administration ----------------------------------
// --- Sorting -------------------------------------------------------------------
// Key letters in priority order, ended by "-".  Master; 0, ErrBadArgument for
// an unknown letter, ErrFormat for a damaged file (nothing changes then).
int32_t SORTCOMPS(const std::string& keys, int32_t session);
int32_t SORTPROPS(const std::string& keys, int32_t session);
int32_t SORTREFS(const std::string& keys, int32_t session);

// --- Reports -------------------------------------------------------------------
// Column codes 0 to 8 (IndexColumn).  The number of lines written, -1 for no
// compounds, below -1 a failure.
int32_t REPORTCOMPLIST(const std::filesystem::path& file, int32_t column1, int32_t column2,
                       int32_t session);
// definitionIndex: the 0-based position in the definition table.  The number
// of lines written, negative on a failure.
int32_t REPORTPROPSINGLE(const std::filesystem::path& file, int32_t definitionIndex,
                         int32_t session);

// --- Property and reference searches --------------------------------------------
// Properties of a definition (its 0-based place in the definition table,
// -1 "any text", -2 "any value") by mode and query.  A query the engine
// cannot read and a mode the definition's type does not offer give no hits
// and ErrBadArgument with the reason in the engine message.  Long call.
int32_t SEARCHPROPBYDATA(int32_t& hitCount, HitBitmap& hits, int16_t definition,
                         const std::string& query, int32_t mode, int32_t session);

// References of the year range (both 0: any year; inverted bounds are
// swapped) and of the types whose bits are set in typeMask (-1 every
// type).  Long call.
int32_t SEARCHREFBYYEAR(int32_t& hitCount, HitBitmap& hits, int16_t yearFrom, int16_t yearTo,
                        int32_t typeMask, int32_t session);

// References by one field: 0 authors, -1 source, -2 volume, -3 page,
// -4 keywords, -5 editors, 1 search terms; text without tag and
// annotation, in Chr(127) for an exact match.  Long call.
int32_t SEARCHREFBYSOURCE(int32_t& hitCount, HitBitmap& hits, int32_t field,
                          const std::string& text, int32_t session);

// --- Comparisons by names and by elements ---------------------------------------
// Ends the status text of a comparison that stopped at its row limit.
inline constexpr const char* PairLimitNote = " (limit reached)";

// Pairs (first, second): a name of the first with an occurrence of
// searchHead (and the first later occurrence of searchTail after it, when
// that is not empty) replaced by compareHead (and compareTail) equals a name
// of the second, case-blind and trimmed.  The texts are lower case; heads
// non-empty and not "-".
int32_t COMPAREBYNAME(PairList& pairs, int32_t maxRows, const std::string& searchHead,
                      const std::string& searchTail, const std::string& compareHead,
                      const std::string& compareTail, int32_t session);

// Pairs (first, second): the second's element counts are the first's with k
// atoms of firstElement replaced by k atoms of secondElement; replaceMode 0
// single (k = 1), 1 multiple (k >= 1), 2 complete (k = all of them).
// Elements are chemical elements 2 to 118, different.
int32_t COMPAREBYELE(PairList& pairs, int32_t maxRows, int16_t firstElement,
                     int16_t secondElement, int16_t replaceMode, int32_t session);

// --- Reference pick lists -------------------------------------------------------
// The index forms of one reference field, each once, each followed by
// " [n]" (n its uses by live references; a reference naming a person twice
// counts twice), sorted case-blind; when there are more than maxEntries,
// the maxEntries most used ones (ties by index form).  field: 0 authors, 1 source, 2 volume, 3 pages,
// 4 keywords, 5 editors.  Result the number of entries, or ErrBadArgument
// (a field outside 0 to 5, maxEntries below 0) and the other errors of a
// read call; entries is cleared first.
int32_t REFLISTBOX(std::vector<std::string>& entries, int32_t field, int32_t maxEntries,
                   int32_t session);

// --- Properties by hand and pictures from the clipboard -------------------------
// Registers a new property (property 0) or replaces one (> 0) from its
// stored text; out: the saved number.  binaryKind/binaryValue: 1 a drawing
// slot of the session, 2 a metafile handle (both copied, the caller keeps
// them), 3 a graph number, 4 a compound, 5 a reference, 0 none.  Result: a
// RegisterResult (-1 saved, -2 ask, -3 refused, 0 failed).
int32_t REGISTERPROPERTYMANUAL(int32_t& property, int32_t compound, int32_t reference,
                               const std::string& text, std::string& answer, int32_t& flags,
                               int16_t binaryKind, int32_t binaryValue, int64_t expectedStamp,
                               int32_t session);

// The picture on the clipboard as a new metafile handle owned by the caller
// (image/svg+xml of at most 10 MB that renders, else a raster image wrapped
// into SVG); 0 when there is none.
int32_t GETMETAFILEFROMCLIPBOARD();

// --- Exports, structure exchange and the start-up image -------------------------

// --- Export (long calls, Master) ----------------------------------------------
int32_t EXPORTSDF(const std::filesystem::path& file, const ExportSelection& selection,
                  int32_t session);
int32_t EXPORTRTF(const std::filesystem::path& file, int32_t maxPerFile,
                  const ExportSelection& selection, int32_t drawingOptions, int32_t session);

// The selected compounds and properties, with the references those
// properties cite and the definitions they use, into the database open in
// targetSession (open kind 4, Master).  Compounds + properties + references
// written.
int32_t EXPORT0ZT(const ExportSelection& selection, int32_t targetSession, int32_t session);

// Every live reference to an ASCII exchange file; Master, no progress window.
// The number written, negative on failure.
int32_t EXPORTREFERENCES(const std::filesystem::path& file, int32_t session);

// --- Structures for the partner program ---------------------------------------
// The current drawing as MOL file text (CR LF), comment line "MOLFILE ...".
int32_t COPYMOLCG(std::string& molText, int32_t session);
// A MOL file text from outside into a new drawing slot; 0 when unreadable.
int32_t PASTEMOLCG(const std::string& molText, int32_t session);

// --- Start-up image -------------------------------------------------------------
int32_t SHOWSPLASH(int32_t mode, QImage& image, int32_t session);
