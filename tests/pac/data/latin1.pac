if (shExpMatch(host, "café.corp")) return "SOCKS5 127.0.0.1:1080";
