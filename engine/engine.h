// The engine library's flat calls.  Every call returns int32_t; texts are
// Latin-1 byte strings; the session is the last argument where there is one.
#pragma once

#include <filesystem>
#include <string>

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

// --- Element and isotope data --------------------------------------------
int32_t GETELEMENTINFO(int16_t atomicNumber, std::string& symbol, double& mass, int16_t& kind,
                       std::string* name = nullptr);
int32_t GETNUCLEONINFO(int32_t table, int16_t atomicNumber, int16_t index, NucleonInfo& info);
