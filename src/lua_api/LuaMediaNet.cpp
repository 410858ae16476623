/*
 * Builds the networking table from the URL classes and the two stream entries that LuaMediaVideo
 * supplies, and hands it out through sharedTable. Nothing in it depends on an instance.
 */
#include "lua_api/LuaMediaNet.h"

#include "lua_api/LuaMediaVideo.h"
#include "lua_api/ModuleEntries.h"
#include "platform/display/net/FileFilter.h"
#include "platform/display/net/URLLoader.h"
#include "platform/display/net/URLLoaderDataFormat.h"
#include "platform/display/net/URLRequest.h"
#include "platform/display/net/URLRequestHeader.h"
#include "platform/display/net/URLVariables.h"

namespace brindle::api {

namespace {

using namespace display;

// The AUTH constants are taken from URLRequest itself, so there is no second set of values to keep
// in step. The calls to netConnection and netStream yield whole fields, name included; renaming
// those entries is done in LuaMediaVideo. The request methods are strings equal to their names, so
// a script may write either the constant or the literal.
RecordPtr netEntries() {
  return Record::make({
      {"URLRequest", classEntry(URLRequest::staticClassInfo(),
                                {{"AUTH_BASIC", URLRequest::AUTH_BASIC},
                                 {"AUTH_DIGEST", URLRequest::AUTH_DIGEST},
                                 {"AUTH_GSSNEGOTIATE", URLRequest::AUTH_GSSNEGOTIATE},
                                 {"AUTH_NTLM", URLRequest::AUTH_NTLM},
                                 {"AUTH_DIGEST_ANY", URLRequest::AUTH_DIGEST_ANY},
                                 {"AUTH_DIGEST_IE", URLRequest::AUTH_DIGEST_IE}})},
      {"URLRequestHeader", classEntry(URLRequestHeader::staticClassInfo())},
      {"URLLoader", classEntry(URLLoader::staticClassInfo())},
      {"URLVariables", classEntry(URLVariables::staticClassInfo())},
      LuaMediaVideo::netConnection(),
      LuaMediaVideo::netStream(),
      {"FileFilter", classEntry(FileFilter::staticClassInfo())},
      {"URLLoaderDataFormat", &URLLoaderDataFormat::staticClassInfo()},
      {"URLRequestMethod", constants({{"GET", "GET"}, {"POST", "POST"}, {"PUT", "PUT"},
                                      {"DELETE", "DELETE"}, {"HEAD", "HEAD"}, {"OPTIONS", "OPTIONS"}})},
  });
}

}  // namespace

RecordPtr mediaNetTable() { return sharedTable<netEntries>(); }

}  // namespace brindle::api
