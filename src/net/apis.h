#pragma once
// The HTTP methods and the target APIs of the audited requests, stored by ordinal.

namespace velkor {

enum class THttpMethod : int {
  hmHead = 0,
  hmGet = 1,
  hmPost = 2,
  hmOptions = 3,
  hmTrace = 4,
  hmPut = 5,
  hmDelete = 6,
  hmConnect = 7,
  hmPatch = 8,
};

enum class TApi : int {
  apiNenhuma = 0,
  apiVelkor = 1,
  apiConnectZap = 2,
  apiWhatsappGW = 3,
  apiGoogleFCM = 4,
  apiReceitaWS = 5,
};

}  // namespace velkor
