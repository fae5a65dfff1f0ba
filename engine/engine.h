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
