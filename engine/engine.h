// The engine library's flat calls.  Every call returns int32_t; texts are
// Latin-1 byte strings; the session is the last argument where there is one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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
int32_t FLUSHDATABASEZT(int32_t session);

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
int32_t STOREINDEX(int32_t session);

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
