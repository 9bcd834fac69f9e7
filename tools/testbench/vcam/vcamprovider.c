/*
 * Turns the control folder into a live list of GStreamer video devices, one per control file that
 * loads. scan reads the folder into a table of camera ids; update compares that table with
 * self->known, announces the differences and keeps the new one. start runs this pair once itself,
 * then hands it to a thread that repeats it until stop ends it, so the table has one user at a
 * time. probe uses scan alone for a one-off list. A device passes its camera id to the source
 * elements it creates or reconfigures.
 */
#include "vcamprovider.h"
#include "vcamconfig.h"
#include "vcamsrc.h"

#include <glib/gstdio.h>
#include <string.h>
#include <sys/stat.h>

GST_DEBUG_CATEGORY_STATIC(vcamprovider_debug);
#define GST_CAT_DEFAULT vcamprovider_debug

/* The control folder is read again this often. */
#define POLL_INTERVAL_US (250 * G_TIME_SPAN_MILLISECOND)

/* ---- device ---------------------------------------------------------------------------- */

struct _GstTarnovexVcamDevice
{
    GstDevice parent;
    gchar *camera; /* camera id */
};

G_DEFINE_TYPE(GstTarnovexVcamDevice, gst_tarnovex_vcam_device, GST_TYPE_DEVICE);

static GstElement *gst_tarnovex_vcam_device_create_element(GstDevice *device, const gchar *name)
{
    GstTarnovexVcamDevice *self = GST_TARNOVEX_VCAM_DEVICE(device);
    GstElement *element = gst_element_factory_make("tarnovexvcamsrc", name);
    if (element)
        g_object_set(element, "camera", self->camera, NULL);
    return element;
}

/* Switches an existing source to this camera through its property, so no new element is needed. An
   element of another type is refused untouched. */
static gboolean gst_tarnovex_vcam_device_reconfigure_element(GstDevice *device, GstElement *element)
{
    GstTarnovexVcamDevice *self = GST_TARNOVEX_VCAM_DEVICE(device);
    if (!GST_IS_TARNOVEX_VCAM_SRC(element))
        return FALSE;
    g_object_set(element, "camera", self->camera, NULL);
    return TRUE;
}

static void gst_tarnovex_vcam_device_finalize(GObject *object)
{
    g_free(GST_TARNOVEX_VCAM_DEVICE(object)->camera);
    G_OBJECT_CLASS(gst_tarnovex_vcam_device_parent_class)->finalize(object);
}

static void gst_tarnovex_vcam_device_class_init(GstTarnovexVcamDeviceClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = gst_tarnovex_vcam_device_finalize;
    GST_DEVICE_CLASS(klass)->create_element = gst_tarnovex_vcam_device_create_element;
    GST_DEVICE_CLASS(klass)->reconfigure_element = gst_tarnovex_vcam_device_reconfigure_element;
}

static void gst_tarnovex_vcam_device_init(GstTarnovexVcamDevice *self)
{
    (void)self;
}

static GstDevice *device_new(const gchar *camera, const TarnovexVcamConfig *config)
{
    GstStructure *props
        = gst_structure_new("tarnovexvcam-properties", "device.api", G_TYPE_STRING, "tarnovex",
                            "tarnovex.camera", G_TYPE_STRING, camera, NULL);
    GstTarnovexVcamDevice *device = g_object_new(
        GST_TYPE_TARNOVEX_VCAM_DEVICE, "display-name", config->description, "device-class",
        "Video/Source", "caps", config->caps, "properties", props, NULL);
    gst_structure_free(props);
    /* A new GstDevice has a floating reference. Sinking it gives the table a reference of its own,
       which a later receiver of the device cannot claim. */
    gst_object_ref_sink(device);
    /* Copied because the caller's string becomes a table key and is freed with the table, while
       the device may live on elsewhere. */
    device->camera = g_strdup(camera);
    return GST_DEVICE(device);
}

/* ---- provider -------------------------------------------------------------------------- */

typedef struct
{
    /* Owned reference, never NULL once the entry is in a table. The same pointer in two successive
       scans means the camera is unchanged. */
    GstDevice *device;
    /* These four values identify the file's state; a difference in one of them makes scan load the
       file again. */
    dev_t dev;
    ino_t ino;
    gint64 mtime_ns;
    goffset size;
} KnownCamera;

struct _GstTarnovexVcamProvider
{
    GstDeviceProvider parent;

    GHashTable *known; /* camera id -> KnownCamera, only touched by start/stop and the thread */
    GThread *thread;
    /* Guards stopping and pairs with cond. It does not cover known. */
    GMutex lock;
    GCond cond;
    gboolean stopping;
};

G_DEFINE_TYPE(GstTarnovexVcamProvider, gst_tarnovex_vcam_provider, GST_TYPE_DEVICE_PROVIDER);
GST_DEVICE_PROVIDER_REGISTER_DEFINE(tarnovexvcamprovider, "tarnovexvcamprovider", GST_RANK_PRIMARY,
                                    GST_TYPE_TARNOVEX_VCAM_PROVIDER);

static void known_camera_free(gpointer data)
{
    KnownCamera *known = data;
    gst_object_unref(known->device);
    g_free(known);
}

/* Reads the control folder: camera id -> KnownCamera with a fresh device (not yet announced). */
static GHashTable *scan(GHashTable *previous)
{
    /* The table owns its keys and entries, and the caller owns the table. previous is only read;
       with NULL, all devices are made anew. */
    GHashTable *found = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, known_camera_free);
    const gchar *dir_path = tarnovex_vcam_control_dir();
    if (!dir_path)
        return found;
    /* A folder that cannot be opened counts as empty, so during polling its cameras are unplugged. */
    GDir *dir = g_dir_open(dir_path, 0, NULL);
    if (!dir)
        return found;

    const gchar *name;
    while ((name = g_dir_read_name(dir))) {
        if (!tarnovex_vcam_is_control_file(name))
            continue;
        gchar *path = g_build_filename(dir_path, name, NULL);
        GStatBuf st;
        /* The file may vanish between listing and stat; it is then skipped like a directory. stat
           follows links, so a link to a regular file counts. */
        if (g_stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
            g_free(path);
            continue;
        }
        /* Cuts the suffix off: "cam1.camera" has 11 characters, less 7 leaves "cam1". */
        gchar *camera = g_strndup(name, strlen(name) - strlen(TARNOVEX_VCAM_SUFFIX));
        KnownCamera *old = previous ? g_hash_table_lookup(previous, camera) : NULL;
        /* Nanoseconds tell apart two writes within one second that leave the size equal: 5 s and
           250 ns become 5000000250. */
        gint64 mtime_ns = (gint64)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
        KnownCamera *known = g_new0(KnownCamera, 1);
        known->dev = st.st_dev;
        known->ino = st.st_ino;
        known->mtime_ns = mtime_ns;
        known->size = st.st_size;
        if (old && old->dev == st.st_dev && old->ino == st.st_ino && old->mtime_ns == mtime_ns
            && old->size == st.st_size) {
            /* Keeps the same device object, since update compares pointers and would take a new
               one for a replug. */
            known->device = gst_object_ref(old->device);
        } else {
            GError *error = NULL;
            TarnovexVcamConfig *config = tarnovex_vcam_config_load(path, &error);
            if (config) {
                known->device = device_new(camera, config);
                tarnovex_vcam_config_free(config);
            } else {
                GST_WARNING("ignoring %s: %s", path, error ? error->message : "?");
                g_clear_error(&error);
            }
        }
        /* A file that failed to load gets no entry, so a camera plugged before counts as
           unplugged, and the next scan tries the file again. known_camera_free needs a device,
           hence the plain g_free below. */
        if (known->device)
            g_hash_table_insert(found, camera, known);
        else {
            g_free(known);
            g_free(camera);
        }
        g_free(path);
    }
    g_dir_close(dir);
    return found;
}

static gint compare_camera_ids(gconstpointer a, gconstpointer b)
{
    /* The sort passes pointers to the array's elements, hence the extra dereference. The order is
       by bytes: "cam10" comes before "cam2". */
    return g_strcmp0(*(const gchar *const *)a, *(const gchar *const *)b);
}

/* Applies a new scan: unplugged cameras first (their running sources fail before the device
 * leaves the list, as a pulled USB camera does), then new ones in the order of their ids. */
static void update(GstTarnovexVcamProvider *self, GHashTable *found)
{
    /* Takes ownership of found. An edited file is handled as both unplugged and plugged: if its
       size goes from 120 to 131, scan makes a new device, the first loop removes the old one and
       the second part adds the new one. */
    GstDeviceProvider *provider = GST_DEVICE_PROVIDER(self);
    GHashTableIter iter;
    gpointer key, value;

    g_hash_table_iter_init(&iter, self->known);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
        KnownCamera *old = value;
        KnownCamera *now = g_hash_table_lookup(found, key);
        if (now && now->device == old->device)
            continue;
        GST_INFO_OBJECT(self, "camera %s unplugged", (const gchar *)key);
        gst_tarnovex_vcam_src_camera_unplugged(key);
        gst_device_provider_device_remove(provider, old->device);
    }

    /* Holds keys borrowed from found, so it has no free function. */
    GPtrArray *added = g_ptr_array_new();
    g_hash_table_iter_init(&iter, found);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
        KnownCamera *old = g_hash_table_lookup(self->known, key);
        if (!old || old->device != ((KnownCamera *)value)->device)
            g_ptr_array_add(added, key);
    }
    g_ptr_array_sort(added, compare_camera_ids);
    for (guint i = 0; i < added->len; ++i) {
        KnownCamera *now = g_hash_table_lookup(found, added->pdata[i]);
        GST_INFO_OBJECT(self, "camera %s plugged", (const gchar *)added->pdata[i]);
        /* device_add takes over one reference; ours stays in the table */
        gst_device_provider_device_add(provider, gst_object_ref(now->device));
    }
    g_ptr_array_free(added, TRUE);

    /* Only now can the old table go, as both loops read it. Devices that stay are also referenced
       by found. */
    g_hash_table_unref(self->known);
    self->known = found;
}

static gpointer poll_thread(gpointer data)
{
    GstTarnovexVcamProvider *self = data;
    g_mutex_lock(&self->lock);
    while (!self->stopping) {
        gint64 deadline = g_get_monotonic_time() + POLL_INTERVAL_US;
        /* The wait returns FALSE only at the deadline, so an early wakeup without stopping just
           waits again for the rest of the interval. */
        while (!self->stopping && g_cond_wait_until(&self->cond, &self->lock, deadline))
            ;
        if (self->stopping)
            break;
        /* Scanning and announcing run unlocked, so stop can set the flag meanwhile instead of
           waiting for the lock. */
        g_mutex_unlock(&self->lock);
        update(self, scan(self->known));
        g_mutex_lock(&self->lock);
    }
    g_mutex_unlock(&self->lock);
    return NULL;
}

static GList *gst_tarnovex_vcam_provider_probe(GstDeviceProvider *provider)
{
    (void)provider;
    /* Works on a table of its own and leaves known alone, so it cannot disturb the polling thread. */
    GHashTable *found = scan(NULL);
    GPtrArray *ids = g_ptr_array_new();
    GHashTableIter iter;
    gpointer key, value;
    g_hash_table_iter_init(&iter, found);
    while (g_hash_table_iter_next(&iter, &key, &value))
        g_ptr_array_add(ids, key);
    g_ptr_array_sort(ids, compare_camera_ids);
    GList *devices = NULL;
    for (guint i = 0; i < ids->len; ++i) {
        KnownCamera *known = g_hash_table_lookup(found, ids->pdata[i]);
        /* The list gets its own reference, as the table drops its one below. */
        devices = g_list_append(devices, gst_object_ref(known->device));
    }
    g_ptr_array_free(ids, TRUE);
    g_hash_table_unref(found);
    return devices;
}

static gboolean gst_tarnovex_vcam_provider_start(GstDeviceProvider *provider)
{
    GstTarnovexVcamProvider *self = GST_TARNOVEX_VCAM_PROVIDER(provider);
    /* The cameras present now are in the list before start returns. */
    update(self, scan(self->known));
    /* An earlier stop left this TRUE; it must be reset before the thread starts, or the thread
       would end at once. */
    self->stopping = FALSE;
    self->thread = g_thread_new("tarnovexvcam", poll_thread, self);
    return TRUE;
}

static void gst_tarnovex_vcam_provider_stop(GstDeviceProvider *provider)
{
    GstTarnovexVcamProvider *self = GST_TARNOVEX_VCAM_PROVIDER(provider);
    g_mutex_lock(&self->lock);
    self->stopping = TRUE;
    g_cond_signal(&self->cond);
    g_mutex_unlock(&self->lock);
    if (self->thread) {
        /* The lock is released before joining because the thread needs it to see the flag. A scan
           in progress finishes first. */
        g_thread_join(self->thread);
        self->thread = NULL;
    }
    /* Done after the join, when the thread no longer uses the table. With it empty, the next start
       announces all present cameras again. */
    g_hash_table_remove_all(self->known);
}

static void gst_tarnovex_vcam_provider_finalize(GObject *object)
{
    GstTarnovexVcamProvider *self = GST_TARNOVEX_VCAM_PROVIDER(object);
    /* The thread must have ended by now, since it uses the table, the lock and the condition. */
    g_hash_table_unref(self->known);
    g_mutex_clear(&self->lock);
    g_cond_clear(&self->cond);
    G_OBJECT_CLASS(gst_tarnovex_vcam_provider_parent_class)->finalize(object);
}

static void gst_tarnovex_vcam_provider_class_init(GstTarnovexVcamProviderClass *klass)
{
    GST_DEBUG_CATEGORY_INIT(vcamprovider_debug, "tarnovexvcamprovider", 0,
                            "Tarnovex virtual camera devices");
    G_OBJECT_CLASS(klass)->finalize = gst_tarnovex_vcam_provider_finalize;
    GstDeviceProviderClass *provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
    provider_class->probe = gst_tarnovex_vcam_provider_probe;
    provider_class->start = gst_tarnovex_vcam_provider_start;
    provider_class->stop = gst_tarnovex_vcam_provider_stop;
    gst_device_provider_class_set_static_metadata(
        provider_class, "Tarnovex virtual cameras", "Source/Video",
        "Cameras plugged through the files of $" TARNOVEX_VCAM_DIR_ENV, "Tarnovex developers");
}

static void gst_tarnovex_vcam_provider_init(GstTarnovexVcamProvider *self)
{
    self->known = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, known_camera_free);
    g_mutex_init(&self->lock);
    g_cond_init(&self->cond);
}
