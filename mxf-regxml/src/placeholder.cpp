namespace mxf_regxml {}
