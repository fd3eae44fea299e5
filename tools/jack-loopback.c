/* The test bed's cable from the card's outputs to its inputs inside JACK:
 * a client of the server that connects each playback client's port out_K
 * to each capture client's port in_K as soon as both exist, and again
 * whenever a client comes back (Wine opens its ALSA streams again when it
 * starts them, sometimes under a new name such as sb-out-01 while the old
 * one is still closing).
 *   jack-loopback OUT_PREFIX IN_PREFIX READY_FILE
 * It learns of every port and connection from the server's callbacks, so
 * no client can come and go between two looks, and it connects from its
 * own thread, since a callback may not ask the server for anything. A port
 * cannot be connected until its client is active, which the plug-in's
 * client is only just after registering its ports: a connection that fails
 * is tried again every few milliseconds until it holds or a port is gone.
 * Every port, client and connection it sees is logged with the time on
 * standard output. READY_FILE is made once it is listening, so that the
 * command is started only then. It ends when the server does or on SIGTERM.
 */
#include <jack/jack.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int wake_pipe[2];
static volatile sig_atomic_t ending;
static jack_client_t *client;

static void say(const char *format, ...)
{
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  gmtime_r(&now.tv_sec, &local);
  char line[1024];
  int used = snprintf(line, sizeof line, "%02d:%02d:%02d.%06ld ", local.tm_hour, local.tm_min,
                      local.tm_sec, now.tv_nsec / 1000);
  va_list args;
  va_start(args, format);
  vsnprintf(line + used, sizeof line - (size_t)used, format, args);
  va_end(args);
  /* One write a line, so that lines from the callbacks' thread and the
   * main one never mix. */
  size_t length = strlen(line);
  if (length < sizeof line - 1) {
    line[length++] = '\n';
  }
  if (write(STDOUT_FILENO, line, length) < 0) {
    /* Nowhere left to say it. */
  }
}

static void wake(void)
{
  char byte = 1;
  /* The pipe is non-blocking: when it is full a scan is already due. */
  if (write(wake_pipe[1], &byte, 1) < 0 && errno != EAGAIN) {
    say("cannot wake the main thread: %s", strerror(errno));
  }
}

static void on_client(const char *name, int registered, void *arg)
{
  (void)arg;
  say("client %s %s", name, registered ? "registered" : "gone");
  wake();
}

static void on_port(jack_port_id_t id, int registered, void *arg)
{
  (void)arg;
  jack_port_t *port = jack_port_by_id(client, id);
  say("port %s %s", port ? jack_port_name(port) : "(unknown)", registered ? "registered" : "gone");
  wake();
}

static void on_connect(jack_port_id_t a, jack_port_id_t b, int connected, void *arg)
{
  (void)arg;
  jack_port_t *from = jack_port_by_id(client, a);
  jack_port_t *to = jack_port_by_id(client, b);
  say("%s %s -> %s", connected ? "connected" : "disconnected",
      from ? jack_port_name(from) : "(unknown)", to ? jack_port_name(to) : "(unknown)");
  wake();
}

static int on_graph_order(void *arg)
{
  (void)arg;
  wake();
  return 0;
}

static void on_shutdown(void *arg)
{
  (void)arg;
  ending = 1;
  wake();
}

static void on_signal(int signal_number)
{
  (void)signal_number;
  ending = 1;
  char byte = 1;
  if (write(wake_pipe[1], &byte, 1) < 0) {
    /* Already woken. */
  }
}

/* Connects every out_K of a client named OUT_PREFIX... to every in_K of a
 * client named IN_PREFIX...; returns how many connections could not be
 * made yet. */
static int connect_all(const char *out_prefix, const char *in_prefix)
{
  char pattern[512];
  snprintf(pattern, sizeof pattern, "^%s[^:]*:out_", out_prefix);
  const char **outs = jack_get_ports(client, pattern, NULL, JackPortIsOutput);
  if (!outs) {
    return 0;
  }
  int pending = 0;
  for (size_t o = 0; outs[o]; ++o) {
    const char *index = strstr(strchr(outs[o], ':'), ":out_") + strlen(":out_");
    snprintf(pattern, sizeof pattern, "^%s[^:]*:in_%s$", in_prefix, index);
    const char **ins = jack_get_ports(client, pattern, NULL, JackPortIsInput);
    jack_port_t *out = jack_port_by_name(client, outs[o]);
    for (size_t i = 0; ins && ins[i] && out; ++i) {
      if (jack_port_connected_to(out, ins[i])) {
        continue;
      }
      int result = jack_connect(client, outs[o], ins[i]);
      if (result == 0 || result == EEXIST) {
        say("made %s -> %s", outs[o], ins[i]);
      } else {
        say("cannot connect %s -> %s yet (%d)", outs[o], ins[i], result);
        ++pending;
      }
    }
    jack_free(ins);
  }
  jack_free(outs);
  return pending;
}

int main(int argc, char **argv)
{
  if (argc != 4) {
    fprintf(stderr, "usage: jack-loopback OUT_PREFIX IN_PREFIX READY_FILE\n");
    return 2;
  }
  if (pipe(wake_pipe) != 0) {
    perror("jack-loopback: pipe");
    return 1;
  }
  for (int side = 0; side < 2; ++side) {
    if (fcntl(wake_pipe[side], F_SETFL, O_NONBLOCK) != 0) {
      perror("jack-loopback: fcntl");
      return 1;
    }
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  if (sigaction(SIGTERM, &action, NULL) != 0 || sigaction(SIGINT, &action, NULL) != 0) {
    perror("jack-loopback: sigaction");
    return 1;
  }

  jack_status_t status;
  client = jack_client_open("sb-loopback", JackNoStartServer, &status);
  if (!client) {
    fprintf(stderr, "jack-loopback: cannot open a client of the server (status 0x%x)\n",
            (unsigned)status);
    return 1;
  }
  if (jack_set_client_registration_callback(client, on_client, NULL) != 0 ||
      jack_set_port_registration_callback(client, on_port, NULL) != 0 ||
      jack_set_port_connect_callback(client, on_connect, NULL) != 0 ||
      jack_set_graph_order_callback(client, on_graph_order, NULL) != 0) {
    fprintf(stderr, "jack-loopback: cannot set the server's callbacks\n");
    jack_client_close(client);
    return 1;
  }
  jack_on_shutdown(client, on_shutdown, NULL);
  if (jack_activate(client) != 0) {
    fprintf(stderr, "jack-loopback: cannot activate the client\n");
    jack_client_close(client);
    return 1;
  }
  say("listening");
  FILE *ready = fopen(argv[3], "w");
  if (!ready || fclose(ready) != 0) {
    perror("jack-loopback: the ready file");
    jack_client_close(client);
    return 1;
  }

  int pending = connect_all(argv[1], argv[2]);
  while (!ending) {
    struct pollfd woken = {.fd = wake_pipe[0], .events = POLLIN};
    /* Only a connection still to be made needs a look without a callback. */
    int result = poll(&woken, 1, pending ? 5 : 1000);
    if (result < 0 && errno != EINTR) {
      perror("jack-loopback: poll");
      break;
    }
    char drained[64];
    while (read(wake_pipe[0], drained, sizeof drained) > 0) {
    }
    if (!ending) {
      pending = connect_all(argv[1], argv[2]);
    }
  }
  say("ending");
  jack_client_close(client);
  return 0;
}
