// The game writes its login right after connect(), as a TCP client may: the
// bytes wait in the socket's send buffer until the connection is up.
// Emscripten's sockets (WebSockets) refuse stream writes until the
// WebSocket has opened (EAGAIN); here such writes are queued instead and
// leave in order when it opens, through the queue emscripten already
// flushes on open. Every other case is emscripten's own.
if (typeof SOCKFS !== "undefined" && SOCKFS.websocket_sock_ops) {
  (function() {
    var ops = SOCKFS.websocket_sock_ops;
    var sendmsg = ops.sendmsg;
    ops.sendmsg = function(sock, buffer, offset, length, addr, port) {
      if (sock.type === 1 /* SOCK_STREAM */) {
        var dest = ops.getPeer(sock, sock.daddr, sock.dport);
        if (dest && dest.socket.readyState === dest.socket.CONNECTING) {
          var view = ArrayBuffer.isView(buffer) ? buffer : new Uint8Array(buffer);
          var copy = new Uint8Array(length);
          copy.set(new Uint8Array(view.buffer, view.byteOffset + offset, length));
          dest.dgram_send_queue.push(copy.buffer);
          return length;
        }
      }
      return sendmsg.call(ops, sock, buffer, offset, length, addr, port);
    };
  })();
}
